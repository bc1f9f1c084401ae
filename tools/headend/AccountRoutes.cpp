#include "HeadEnd.h"

void RegisterAccountRoutes(THeadEnd &AHeadEnd)
{
    (void)AHeadEnd;
}

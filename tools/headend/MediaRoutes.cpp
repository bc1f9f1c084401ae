#include "HeadEnd.h"

void RegisterMediaRoutes(THeadEnd &AHeadEnd)
{
    (void)AHeadEnd;
}

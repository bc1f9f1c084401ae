#include "HeadEnd.h"

void RegisterHbbTVRoutes(THeadEnd &AHeadEnd)
{
    (void)AHeadEnd;
}

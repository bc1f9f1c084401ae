#include "HeadEnd.h"

void RegisterMiddlewareRoutes(THeadEnd &AHeadEnd)
{
    (void)AHeadEnd;
}

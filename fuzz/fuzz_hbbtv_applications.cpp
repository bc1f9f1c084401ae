// The middleware's list of HbbTV applications per channel (channel 17 here).

#include "FuzzSupport.h"
#include "services/Quenta.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    QString url, triplet;
    ParseHbbTVApplications(FuzzBytes(AData, ASize), 17, url, triplet);
    return 0;
}

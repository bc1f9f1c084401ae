// "favorites.xml" is read at every start; whatever it holds, the ids read
// must survive a save and a load.

#include "FuzzSupport.h"
#include "data/Favorites.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TFavorites favorites;
    TLoadError error;
    favorites.LoadFromStream(FuzzBytes(AData, ASize), &error);

    const QByteArray saved = favorites.SaveToBytes();
    TFavorites reread;
    TLoadError rereadError;
    FuzzCheck(reread.LoadFromStream(saved, &rereadError), "a saved favorites.xml has no root");
    FuzzCheck(!rereadError.Failed, "a saved favorites.xml does not load");
    FuzzCheck(reread.Items() == favorites.Items(), "favourites changed by a save and load");
    return 0;
}

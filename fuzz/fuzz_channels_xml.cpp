// "channels.xml" is read at every start; a damaged or hand-edited file must
// load what it can, and what was loaded must survive a save and a load.

#include "FuzzSupport.h"
#include "data/ChannelList.h"

#include <QSet>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TChannelList list;
    TLoadError error;
    list.LoadFromStream(FuzzBytes(AData, ASize), &error);

    QSet<int64_t> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids.insert(list.Item(i)->ID());
    FuzzCheck(ids.size() == list.Count(), "two channels share an id");

    const QByteArray saved = list.SaveToBytes();
    TChannelList reread;
    TLoadError rereadError;
    reread.LoadFromStream(saved, &rereadError);
    FuzzCheck(!rereadError.Failed, "a saved channels.xml does not load");
    FuzzCheck(reread.Count() == list.Count(), "channels lost by a save and load");
    FuzzCheckEqual(saved, reread.SaveToBytes(), "channels.xml changed by a save and load");
    return 0;
}

// The line-up text comes from the account service and is merged into the
// user's channel list; the list is then written to "channels.xml". Whatever
// the service sends, the merge must keep channel ids unique, a repeated
// delivery must change nothing, and the saved file must read back the same.

#include "FuzzSupport.h"
#include "data/ChannelList.h"

#include <QSet>

namespace {

void CheckUniqueIds(const TChannelList &AList)
{
    QSet<int64_t> ids;
    for (int i = 0; i < AList.Count(); ++i)
        ids.insert(AList.Item(i)->ID());
    FuzzCheck(ids.size() == AList.Count(), "two channels share an id");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray json = FuzzBytes(AData, ASize);
    TChannelList list;
    bool newChannels = false;
    const bool parsed = list.ImportFromJson(json, newChannels);
    CheckUniqueIds(list);
    FuzzCheck(newChannels == (list.Count() > 0), "first import misreports new channels");
    if (!parsed)
        return 0;

    const QByteArray saved = list.SaveToBytes();
    FuzzCheck(list.ImportFromJson(json, newChannels), "a line-up parsed once fails the second time");
    FuzzCheck(!newChannels, "the same line-up again reports new channels");
    FuzzCheckEqual(saved, list.SaveToBytes(), "the same line-up again changed the list");

    TChannelList reread;
    reread.LoadFromStream(saved);
    CheckUniqueIds(reread);
    FuzzCheckEqual(saved, reread.SaveToBytes(), "channels.xml of an imported line-up reads back differently");
    return 0;
}

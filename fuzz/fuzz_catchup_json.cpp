// The replay service's two replies: the replay channels and their programmes.
// Input: the channels reply, a NUL byte, the programmes reply (without a NUL
// both replies are the whole input).

#include "FuzzSupport.h"
#include "services/Catchup.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray input = FuzzBytes(AData, ASize);
    const qsizetype split = input.indexOf('\0');
    const QByteArray channelsReply = split < 0 ? input : input.left(split);
    const QByteArray showsReply = split < 0 ? input : input.mid(split + 1);

    std::vector<TCatchupChannel> channels;
    ParseCatchupChannels(channelsReply, channels);
    CatchupChannelIdList(channels);
    std::vector<TReplayItemPtr> items;
    ParseCatchupShows(showsReply, channels, items);
    for (const TReplayItemPtr &item : items) {
        FuzzCheck(item != nullptr, "an empty programme in the list");
        TReplayItem copy;
        copy.Assign(item.get());
        FuzzCheck(copy.url_video == item->url_video && copy.TimeStamp == item->TimeStamp,
                  "a copied programme differs");
        int y, m, d, h, n, s, ms;
        DecodeDateTime(UniversalToLocal(item->TimeStamp), y, m, d, h, n, s, ms);
        DecodeDateTime(item->TimeStamp + item->Duration, y, m, d, h, n, s, ms);
    }
    return 0;
}

// Line-up import and channels.xml round trip for line-ups of growing size; the
// merge must stay close to linear (a quadratic merge shows at 20,000 channels).
#include "data/ChannelList.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

namespace {

// Builds a line-up JSON document of ACount channels whose ids run from AOffset to AOffset + ACount
// - 1. Positions count down from ACount to 1, so list order is the reverse of id order: ACount 3
// and AOffset 1 give c1, c2 and c3 at positions 3, 2 and 1.
QByteArray MakeLineup(int ACount, int AOffset)
{
    QByteArray json("{\"provider\":\"Torvix\",\"packages\":[{\"pid\":\"p\",\"channels\":[");
    for (int i = 0; i < ACount; ++i) {
        const int id = i + AOffset;
        // A comma goes before every entry except the first.
        if (i)
            json += ',';
        json += "{\"cid\":\"c" + QByteArray::number(id) + "\",\"url\":\"http://tv.example/" + QByteArray::number(id)
              + ".mpd?a=1\",\"pos\":" + QByteArray::number(ACount - i) + ",\"name\":\"Sender " + QByteArray::number(id)
              + "\",\"logo\":\"http://logo.example/" + QByteArray::number(id) + ".png\",\"replay\":true}";
    }
    return json + "]}]}";
}

void BM_ImportIntoKnownList(benchmark::State &AState)
{
    const int count = static_cast<int>(AState.range(0));
    const QByteArray first = MakeLineup(count, 0);
    // With 256 channels the offset is 25, so ids 25 to 280 are imported: ids 0 to 24 drop out and
    // ids 256 to 280 are new.
    const QByteArray shifted = MakeLineup(count, count / 10);  // a tenth gone, a tenth new
    for (auto _ : AState) {
        // Building the first list is left out of the timing, so only the merge into an already
        // populated list is measured.
        AState.PauseTiming();
        TChannelList list;
        bool changed = false;
        list.ImportFromJson(first, changed);
        AState.ResumeTiming();
        list.ImportFromJson(shifted, changed);
        benchmark::DoNotOptimize(changed);
    }
    // Range(256, 16384) with multiplier 4 runs 256, 1024, 4096 and 16384 channels, and
    // Complexity() fits the growth against this N.
    AState.SetComplexityN(count);
}
BENCHMARK(BM_ImportIntoKnownList)->RangeMultiplier(4)->Range(256, 16384)->Complexity()->Unit(benchmark::kMillisecond);

void BM_ChannelsXmlRoundTrip(benchmark::State &AState)
{
    TChannelList list;
    bool changed = false;
    // The source list is filled once, outside the timed loop; each iteration times both saving it
    // to bytes and loading those bytes into a fresh list.
    list.ImportFromJson(MakeLineup(static_cast<int>(AState.range(0)), 0), changed);
    for (auto _ : AState) {
        TChannelList read;
        read.LoadFromStream(list.SaveToBytes());
        benchmark::DoNotOptimize(read.Count());
    }
    AState.SetComplexityN(AState.range(0));
}
BENCHMARK(BM_ChannelsXmlRoundTrip)->RangeMultiplier(4)->Range(256, 16384)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

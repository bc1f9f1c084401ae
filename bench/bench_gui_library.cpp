// The replay page filled from a large offer (seven days of every replay
// channel): the refill on the user-interface thread, with and without a
// search, and the list's layout of the refilled rows.

#include "guide/LibraryPages.h"
#include "guide/LibraryRows.h"
#include "services/Catchup.h"

#include <QApplication>
#include <QListView>
#include <benchmark/benchmark.h>

namespace {

// A replay offer with fixed items and no network.
class TFixedReplay : public TReplayService {
public:
    explicit TFixedReplay(int AChannels)
    {
        const TDateTime today = DateOf(UtcNow());
        for (int c = 0; c < AChannels; ++c)
            for (int day = 6; day >= 0; --day)
                for (int show = 0; show < 30; ++show) {
                    auto item = std::make_shared<TReplayItem>();
                    item->Channel = QStringLiteral("Sender %1").arg(c);
                    item->Topic = QStringLiteral("Sendung %1").arg(show);
                    item->Title = QStringLiteral("Folge %1").arg(day * 100 + show);
                    item->Description = QStringLiteral("Eine Beschreibung, wie sie eine Sendung hat, mit ein paar Sätzen mehr.");
                    item->TimeStamp = today - day + show * 45 * OneMinute;
                    item->Duration = 45 * OneMinute;
                    item->url_video = QStringLiteral("http://replay/%1/%2/%3").arg(c).arg(day).arg(show);
                    item->Picture = QStringLiteral("http://127.0.0.1:1/%1.png").arg(show);
                    FItems.push_back(item);
                }
    }
};

void BM_FillReplayDay(benchmark::State &AState)
{
    TframeReplay page(nullptr, std::make_unique<TFixedReplay>(static_cast<int>(AState.range(0))));
    page.SetDayFilter(1);
    for (auto _ : AState)
        page.FillReplay();
    AState.counters["items"] = page.Service()->Count();
    AState.counters["rows"] = page.Rows()->rowCount();
}
BENCHMARK(BM_FillReplayDay)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_FillReplaySearch(benchmark::State &AState)
{
    TframeReplay page(nullptr, std::make_unique<TFixedReplay>(static_cast<int>(AState.range(0))));
    for (auto _ : AState)
        page.Search(QStringLiteral("folge 1"));
    AState.counters["rows"] = page.Rows()->rowCount();
}
BENCHMARK(BM_FillReplaySearch)->Arg(60)->Unit(benchmark::kMillisecond);

// Refill and the list's layout of every row, as a shown page does it.
void BM_FillAndLayoutReplay(benchmark::State &AState)
{
    TframeReplay page(nullptr, std::make_unique<TFixedReplay>(static_cast<int>(AState.range(0))));
    page.resize(1100, 780);
    page.show();
    for (auto _ : AState) {
        page.Search(QStringLiteral("sendung"));
        page.lvMediaview->doItemsLayout();
        QApplication::processEvents();
    }
    AState.counters["rows"] = page.Rows()->rowCount();
}
BENCHMARK(BM_FillAndLayoutReplay)->Arg(60)->Unit(benchmark::kMillisecond);

} // namespace

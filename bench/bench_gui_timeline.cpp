// The control centre on a full line-up and guide: the sandbox's demo channels
// padded to 267, fourteen days of its guide (about 130,000 programmes).
// Aims: one render of the guide grid (1000 x 560 control at scale 2) under
// 16 ms, for the first screen and for a scroll step; filling the grid under
// 300 ms; one step of the channel search and of the guide search under 10 ms.

#include "guide/EPGForm.h"
#include "guide/Timeline.h"
#include "tests/guide/EPGFormFixture.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int LineUp = 267;
constexpr int Days = 14;

struct TWorld {
    TWorld()
    {
        LoadDemoChannels();
        for (int i = ChannelList().Count(); i < LineUp; ++i) {
            TBaseChannel extra;
            extra.SetID(900000 + i);
            extra.SetName(QStringLiteral("Regional %1").arg(i));
            ChannelList().Add(&extra);
        }
        LoadDemoGuide(Days);
        Form = std::make_unique<TfrmEPG>(&Host);
        Form->resize(1240, 640);
        Form->show();
        QApplication::processEvents();
    }
    TFakeHost Host;
    std::unique_ptr<TfrmEPG> Form;
};

TWorld &World()
{
    static TWorld world;
    return world;
}

// A grid of its own in the size the aims name, filled like the guide page.
TTimeline &Grid()
{
    static std::unique_ptr<TTimeline> grid = [] {
        World().Form->SelectPage(TfrmEPG::pgGuide);
        const TTimeline *source = World().Form->Timeline();
        auto result = std::make_unique<TTimeline>();
        result->Settings() = source->Settings();
        result->SetMinutesLeft(source->MinutesLeft());
        result->resize(1000, 560);
        result->show();
        QApplication::processEvents();
        result->BeginUpdate();
        for (int r = 0; r < source->Count() && result->Count() < 250; ++r) {
            const TChannelItem *from = source->GetChannelItem(r);
            TChannelItem *row = result->Add();
            row->Name = from->Name;
            row->ChannelNr = from->ChannelNr;
            for (int k = 0; k < from->Count(); ++k) {
                const TTimelineItem *original = from->GetItem(k);
                TTimelineItem *cell = row->Add();
                cell->Data = original->Data;
                cell->Title = original->Title;
                cell->Event = original->Event;
                cell->StartTime = original->StartTime;
                cell->EndTime = original->EndTime;
            }
        }
        result->EndUpdate();
        result->JumpTo(Now());
        return result;
    }();
    return *grid;
}

void BM_TimelineRender(benchmark::State &AState)
{
    TTimeline &grid = Grid();
    for (auto _ : AState)
        grid.RenderGrid();
    AState.counters["rows"] = grid.Count();
}
BENCHMARK(BM_TimelineRender)->Unit(benchmark::kMillisecond);

void BM_TimelineScrollStep(benchmark::State &AState)
{
    TTimeline &grid = Grid();
    QScrollBar *bar = grid.verticalScrollBar();
    QScrollBar *time = grid.horizontalScrollBar();
    int step = 0;
    for (auto _ : AState) {
        // Alternately a row down and a time step right, each one render.
        if (step % 2 == 0)
            bar->setValue((bar->value() + bar->singleStep()) % std::max(1, bar->maximum()));
        else
            time->setValue((time->value() + time->singleStep()) % std::max(1, time->maximum()));
        ++step;
    }
}
BENCHMARK(BM_TimelineScrollStep)->Unit(benchmark::kMillisecond);

void BM_TimelinePaint(benchmark::State &AState)
{
    TTimeline &grid = Grid();
    QImage target(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : AState)
        grid.viewport()->render(&target);
}
BENCHMARK(BM_TimelinePaint)->Unit(benchmark::kMillisecond);

void BM_FillTimeline(benchmark::State &AState)
{
    TfrmEPG &form = *World().Form;
    form.SelectPage(TfrmEPG::pgGuide);
    for (auto _ : AState)
        form.FillTimeline();
    int cells = 0;
    for (int r = 0; r < form.Timeline()->Count(); ++r)
        cells += form.Timeline()->GetChannelItem(r)->Count();
    AState.counters["rows"] = form.Timeline()->Count();
    AState.counters["cells"] = cells;
}
BENCHMARK(BM_FillTimeline)->Unit(benchmark::kMillisecond);

void BM_ChannelSearchStep(benchmark::State &AState)
{
    TfrmEPG &form = *World().Form;
    form.SelectPage(TfrmEPG::pgChannels);
    for (auto _ : AState)
        form.FindText(QStringLiteral("regional"));
    AState.counters["channels"] = form.ChannelModel()->Count();
}
BENCHMARK(BM_ChannelSearchStep)->Unit(benchmark::kMicrosecond);

void BM_GuideSearchStep(benchmark::State &AState)
{
    TfrmEPG &form = *World().Form;
    form.SelectPage(TfrmEPG::pgGuide);
    const QString text = AState.range(0) ? QStringLiteral("kein solcher titel") : QStringLiteral("tatort");
    form.FindText(text);   // the first search lays out the lower-case texts
    for (auto _ : AState)
        form.FindText(text);
}
// 1: a text found nowhere, so every programme is compared.
BENCHMARK(BM_GuideSearchStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Creating the control centre and painting its first page with the full
// store loaded; the counter is the process's resident memory afterwards.
void BM_CreateControlCentre(benchmark::State &AState)
{
    World();
    for (auto _ : AState) {
        TFakeHost host;
        TfrmEPG form(&host);
        form.resize(1240, 640);
        form.show();
        form.grab();
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                AState.counters["rss_mb"] = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
}
BENCHMARK(BM_CreateControlCentre)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

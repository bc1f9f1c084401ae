// A full guide pass as the program makes it after a line-up import: 250
// channels x 14 days from the in-process head-end over loopback, five
// downloads at a time, each document read while it arrives and stored in the
// EPG store. Compared in the same run with a bare streaming parse (tokens
// only, Qt's XML reader) of the very same bytes, with the guide reader alone
// (Qt's reader and the plain reading), and with reading and storing alone
// (one thread, no network), which splits the pass's cost from the parse's.
//
// Counters (medians of five rounds, each a bare parse and a pass): pass_wall_s,
// pass_cpu_s (whole process, head-end included), bare_cpu_s, cpu_ratio (pass /
// bare parse of the same round; aim: at most 1.3), transfer_cpu_s (fetching the
// same documents and discarding them), client_cpu_ratio (pass minus transfer,
// over the bare parse), MB (document bytes), MB_per_s of the pass,
// peak_extra_MB (resident memory above the level before the first pass,
// sampled), retained_MB (what stays after it: the filled store),
// transient_MB (peak minus retained: documents and readers in flight).

#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "headend/DemoLineup.h"
#include "headend/HeadEnd.h"
#include "headend/MiddlewareRoutes.h"
#include "platform/Platform.h"
#include "services/HttpClient.h"
#include "services/Quenta.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Channels = 250;
constexpr int Days = 14;

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ResidentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct TSetup {
    THeadEnd HeadEnd;
    std::vector<QByteArray> Documents;
    std::vector<int64_t> Ids;
    qint64 Bytes = 0;

    TSetup()
    {
        // The trace line of every channel's download is not part of the figures.
        Platform::SetDebugOutputHook([](const QString &) {});
        HeadEnd.Start(0);
        qputenv("LUMARO_SERVICE_URL", HeadEnd.BaseUrl().toUtf8());
        ChannelList().Clear();
        TMiddlewareState &mw = HeadEnd.State<TMiddlewareState>();
        for (const TDemoChannel &d : DemoChannels()) {
            if (ChannelList().Count() == Channels)
                break;
            TBaseChannel *c = ChannelList().Add();
            c->SetID(d.Id);
            c->SetName(d.Name);
            // The head-end generates a document once and keeps it; this makes
            // every one of them before the clock runs.
            Documents.push_back(mw.GuideDocument(HeadEnd.BaseUrl(), d.Id, Days, true));
            Ids.push_back(d.Id);
            Bytes += Documents.back().size();
        }
    }
};

TSetup &Setup()
{
    static TSetup setup;
    return setup;
}

// Tokens only: what any streaming reader has to do with these bytes.
int64_t BareParse(const std::vector<QByteArray> &ADocuments)
{
    int64_t chars = 0;
    for (const QByteArray &doc : ADocuments) {
        QXmlStreamReader reader(doc);
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::Characters)
                chars += reader.text().size();
        }
    }
    return chars;
}

// The same documents fetched five at a time and thrown away: what the
// transfer alone costs the process (head-end and client side together).
double TransferCpuSeconds(const TSetup &ASetup)
{
    const double cpu0 = ProcessCpuSeconds();
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 5; ++w) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < ASetup.Documents.size(); i = next++) {
                THttpRequest r;
                r.Url = ASetup.HeadEnd.BaseUrl() + QStringLiteral("/uepg-nodb/index.xml?channelid=%1&useVuzavuRiEpg=1&days=%2")
                                                       .arg(ASetup.Ids[i])
                                                       .arg(Days);
                r.OnData = [](const char *, size_t) { return true; };
                HttpClient().Execute(r);
            }
        });
    }
    for (auto &t : workers)
        t.join();
    return ProcessCpuSeconds() - cpu0;
}

void BM_BareStreamingParse(benchmark::State &AState)
{
    TSetup &s = Setup();
    for (auto _ : AState)
        benchmark::DoNotOptimize(BareParse(s.Documents));
    AState.SetBytesProcessed(AState.iterations() * s.Bytes);
}
BENCHMARK(BM_BareStreamingParse)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GuideReaderOnly(benchmark::State &AState)
{
    TSetup &s = Setup();
    for (auto _ : AState) {
        int shows = 0;
        for (size_t i = 0; i < s.Documents.size(); ++i) {
            TGuideReader reader(s.Ids[i], [&](TGuideShow &) { ++shows; });
            reader.AddData(s.Documents[i]);
            reader.Finish();
        }
        benchmark::DoNotOptimize(shows);
    }
    AState.SetBytesProcessed(AState.iterations() * s.Bytes);
}
BENCHMARK(BM_GuideReaderOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same shows read in the plain form, as a pass reads them.
void BM_PlainReadingOnly(benchmark::State &AState)
{
    TSetup &s = Setup();
    for (auto _ : AState) {
        int shows = 0;
        for (size_t i = 0; i < s.Documents.size(); ++i) {
            int timeshift = -1;
            if (!ReadPlainGuideDocument(s.Documents[i].constData(), static_cast<size_t>(s.Documents[i].size()),
                                        s.Ids[i], [&](TGuideShow &) { ++shows; }, timeshift))
                AState.SkipWithError("a demo guide is not in the plain form");
        }
        benchmark::DoNotOptimize(shows);
    }
    AState.SetBytesProcessed(AState.iterations() * s.Bytes);
}
BENCHMARK(BM_PlainReadingOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading and storing without the network and on one thread: the pass
// minus transfer and concurrency.
void BM_ParseAndStoreOnly(benchmark::State &AState)
{
    TSetup &s = Setup();
    for (auto _ : AState) {
        AState.PauseTiming();
        EPGBuffer()->ClearBuffer();
        AState.ResumeTiming();
        for (size_t i = 0; i < s.Documents.size(); ++i)
            QuentaClient().ParseChannelEPG(s.Ids[i], s.Documents[i]);
    }
    AState.SetBytesProcessed(AState.iterations() * s.Bytes);
}
BENCHMARK(BM_ParseAndStoreOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each round parses the bytes bare and then runs the pass, so that both
// see the same machine; the ratio counters are medians over the rounds.
void BM_GuidePass(benchmark::State &AState)
{
    TSetup &s = Setup();
    const double transferCpu = TransferCpuSeconds(s);

    TQuenta &client = QuentaClient();
    // The waiting thread sleeps until the completion, as the program's
    // user-interface thread would.
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
    client.SetOnComplete([&](TQuenta *) {
        std::lock_guard<std::mutex> lock(doneLock);
        done = true;
        doneChanged.notify_all();
    });
    std::vector<double> walls, cpus, bares, ratios;
    double peakExtra = 0, retained = 0;
    bool first = true;
    for (auto _ : AState) {
        AState.PauseTiming();
        const double bare0 = ThreadCpuSeconds();
        BareParse(s.Documents);
        bares.push_back(ThreadCpuSeconds() - bare0);
        AState.ResumeTiming();
        EPGBuffer()->ClearBuffer();
        {
            std::lock_guard<std::mutex> lock(doneLock);
            done = false;
        }
        const double rss0 = ResidentMB();
        std::atomic<double> peak{rss0};
        std::atomic<bool> sampling{true};
        // The sampler is the benchmark's, not the pass's: its own CPU time
        // (reading /proc every 2 ms) is taken out of the pass's.
        std::atomic<double> samplerCpu{0};
        std::thread sampler([&] {
            const double own0 = ThreadCpuSeconds();
            while (sampling) {
                const double r = ResidentMB();
                if (r > peak)
                    peak = r;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            samplerCpu = ThreadCpuSeconds() - own0;
        });
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        client.Update();
        {
            std::unique_lock<std::mutex> lock(doneLock);
            doneChanged.wait(lock, [&] { return done && !client.IsUpdating(); });
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu1 = ProcessCpuSeconds();
        sampling = false;
        sampler.join();
        cpus.push_back(cpu1 - cpu0 - samplerCpu);
        ratios.push_back(cpus.back() / bares.back());
        AState.SetIterationTime(seconds);
        walls.push_back(seconds);
        // The first pass fills an empty process; later ones reuse the memory
        // the store freed, which hides their peaks.
        if (first) {
            peakExtra = peak - rss0;
            retained = ResidentMB() - rss0;
            first = false;
        }
        if (EPGBuffer()->ChannelCount() != Channels || client.FailedCount() != 0)
            AState.SkipWithError("not every channel was stored");
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    AState.counters["pass_wall_s"] = median(walls);
    AState.counters["pass_cpu_s"] = median(cpus);
    AState.counters["bare_cpu_s"] = median(bares);
    AState.counters["cpu_ratio"] = median(ratios);
    AState.counters["cpu_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    AState.counters["transfer_cpu_s"] = transferCpu;
    AState.counters["client_cpu_ratio"] = (median(cpus) - transferCpu) / median(bares);
    AState.counters["MB"] = s.Bytes / 1e6;
    AState.counters["MB_per_s"] = s.Bytes / 1e6 / median(walls);
    AState.counters["events"] = EPGBuffer()->EPGCount();
    AState.counters["peak_extra_MB"] = peakExtra;
    AState.counters["retained_MB"] = retained;
    AState.counters["transient_MB"] = peakExtra - retained;
    AState.counters["doc_MB_x5"] = 5.0 * s.Bytes / s.Documents.size() / 1e6;
    client.SetOnComplete(nullptr);
}
BENCHMARK(BM_GuidePass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();

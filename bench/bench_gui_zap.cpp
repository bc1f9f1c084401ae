// Zap time of the video window with the real web player against the
// in-process sandbox head-end over loopback: from LoadChannel to the first
// advancing position of the page's video element, live and time-shift, for
// a fresh window (first tune: the page and the player library load too) and
// for a channel change while one is playing. Ten changes each; the counters
// give the median and the worst, and where the median change spends its
// time, from the page's own navigation and resource timing:
//   page_ms      LoadChannel until the player page has arrived
//   manifest_ms  until the stream manifest has arrived
//   segment_ms   until the first media segment has arrived
//   decode_ms    from there until the position first advances
// The position is read from the page as fast as the page answers (a script
// round trip, some 100 to 300 ms on a loaded machine), not through the
// player's one-second poll.
//
// Runs on the shared two-core build machine under Xvfb, software rendering
// (ms, median of ten / worst; page, manifest, segment, decode as medians).
// When the page waited for two seconds of buffer, was loaded anew for every
// change and calibrated a live stream by seeking to the window start and back:
//   fresh window, live          3246 / 4873   351   845   989  2271
//   fresh window, time-shift    2749 / 3568   253   675   775  2078
//   channel change, live        2329 / 3492    64   249   326  2069
//   channel change, time-shift  2125 / 3914    60   224   310  1953
// Now that playback starts on the first segment, the calibration reads the
// player's seek range, and a change hands the next stream to the page that
// is already there (page 0):
//   fresh window, live           967 / 1756   199   527   743   106
//   fresh window, time-shift     589 / 1427   107   336   434   124
//   channel change, live         256 / 1280     0    51    87   191
//   channel change, time-shift   281 / 1583     0    70   119   191
// (a second run: medians 606, 493, 266, 243; worst 1464, 1480, 1174, 383).
// A fresh window spends most of its time loading the page and the player
// library before it can ask for the manifest; a change goes to the first
// segment within a tenth of a second and shows it some 0.2 s later.
//
// Needs a display (Xvfb) and the generated media. With "--screenshot FILE"
// it instead saves a picture of the window playing a sandbox channel with
// its bars and banner showing, and exits.

#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "headend/DemoGuide.h"
#include "headend/DemoLineup.h"
#include "headend/HeadEnd.h"
#include "headend/MediaRoutes.h"
#include "playback/MediaPlayer.h"
#include "playback/VideoForm.h"
#include "playback/WebMediaPlayer.h"
#include "widgets/Style.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Changes = 10;
constexpr int ZapTimeoutMs = 30000;

bool WaitUntil(const std::function<bool()> &APredicate, int ATimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!APredicate()) {
        if (timer.elapsed() > ATimeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void Pause(int AMs)
{
    WaitUntil([] { return false; }, AMs);
}

struct TSandbox {
    QTemporaryDir Data;
    std::unique_ptr<THeadEnd> HeadEnd;
    std::vector<int> Channels;   // list positions of free channels with replay
    bool Ready = false;

    TSandbox()
    {
        qputenv("LUMARO_DATA_DIR", Data.path().toUtf8());
        if (!EnsureDemoMedia())
            return;
        HeadEnd = std::make_unique<THeadEnd>();
        if (!HeadEnd->Start(0))
            return;
        qputenv("LUMARO_SERVICE_URL", HeadEnd->BaseUrl().toUtf8());
        if (!ChannelList().LoadFromJson(DemoLineupJson(HeadEnd->BaseUrl())))
            return;
        for (const TDemoChannel &c : DemoChannels()) {
            if (!c.Replay || c.Encrypted)
                continue;
            Channels.push_back(ChannelList().IndexOf(c.Id));
            for (const TDemoShow &show : DemoDay(c, QDate::currentDate())) {
                TEPGClass e;
                e.SetEPGChannelID(c.Id);
                e.SetEventID(static_cast<uint32_t>(show.Serial));
                e.SetTime(DateTimeFromQt(show.Start));
                e.SetDuration(show.DurationMinutes() * OneMinute);
                e.SetTitle(show.Title);
                e.SetEvent(show.Subtitle);
                e.SetUsageRights(show.UsageRights());
                EPGBuffer()->AddEntry(&e, true);
            }
            if (Channels.size() >= Changes + 1)
                break;
        }
        Ready = Channels.size() >= Changes + 1;
    }
    ~TSandbox()
    {
        if (HeadEnd)
            HeadEnd->Stop();
    }
};

TSandbox &Sandbox()
{
    static TSandbox sandbox;
    return sandbox;
}

TfrmVideo *NewWindow(bool ATimeShift)
{
    TVideoServices services;
    services.Features = [ATimeShift] { return ATimeShift ? TFeatures{TFeature::timeshift} : TFeatures{}; };
    services.GetHbbTV = [](int64_t, QString &, QString &) { return false; };
    auto *form = new TfrmVideo(nullptr, services);
    form->resize(960, 540);
    return form;
}

QWebEnginePage *PageOf(TfrmVideo *AForm)
{
    auto *player = qobject_cast<THbbTVPlayer *>(AForm->MediaPlayer());
    return player ? player->MediaPlayer()->Browser()->page() : nullptr;
}

// One reading of the page: its time origin (changes with every page load),
// the video element's position and the timing of what it fetched.
struct TPageState {
    double Origin = 0;      // Unix ms
    double Position = -1;   // s; -1 without a video element
    double PageMs = -1;     // responseEnd of the page itself, from the origin
    double ManifestMs = -1;
    double SegmentMs = -1;
    QString Asset;          // the stream the page's player plays or loads
};

const char *const PageProbe = R"JS((function() {
  var v = document.querySelector('video');
  var r = {origin: performance.timeOrigin, position: v ? v.currentTime : -1, page: -1, manifest: -1, segment: -1,
           asset: window.player && window.player.getAssetUri ? String(window.player.getAssetUri() || "") : ""};
  var n = performance.getEntriesByType('navigation')[0];
  if (n) r.page = n.responseEnd;
  performance.getEntriesByType('resource').forEach(function(e) {
    if (r.manifest < 0 && /manifest\.mpd|\.m3u8/.test(e.name)) r.manifest = e.responseEnd;
    if (r.segment < 0 && /seg-|\.m4s/.test(e.name) && !/init-/.test(e.name)) r.segment = e.responseEnd;
  });
  return JSON.stringify(r);
})())JS";

bool Probe(QWebEnginePage *APage, TPageState &AState)
{
    bool done = false;
    QString reply;
    APage->runJavaScript(QString::fromLatin1(PageProbe), [&](const QVariant &AValue) {
        reply = AValue.toString();
        done = true;
    });
    if (!WaitUntil([&] { return done; }, 2000))
        return false;
    const QJsonObject o = QJsonDocument::fromJson(reply.toUtf8()).object();
    if (o.isEmpty())
        return false;
    AState.Origin = o.value(QStringLiteral("origin")).toDouble();
    AState.Position = o.value(QStringLiteral("position")).toDouble();
    AState.PageMs = o.value(QStringLiteral("page")).toDouble();
    AState.ManifestMs = o.value(QStringLiteral("manifest")).toDouble();
    AState.SegmentMs = o.value(QStringLiteral("segment")).toDouble();
    AState.Asset = o.value(QStringLiteral("asset")).toString();
    return true;
}

struct TZap {
    double TotalMs = -1;
    double PageMs = -1;
    double ManifestMs = -1;
    double SegmentMs = -1;
    double DecodeMs = -1;
};

// Tunes list position AIndex and waits until the page (a new one, or the
// same page given the next stream) plays the new stream: its manifest has
// arrived (the page forgets earlier resource timings when it loads a stream)
// and its video position has advanced twice.
TZap Zap(TfrmVideo *AForm, int AIndex)
{
    double previousOrigin = 0;
    QString previousAsset;
    if (QWebEnginePage *page = PageOf(AForm)) {
        TPageState before;
        if (Probe(page, before)) {
            previousOrigin = before.Origin;
            previousAsset = before.Asset;
        }
    }
    const double startUnixMs = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    QElapsedTimer timer;
    timer.start();
    AForm->LoadChannel(AIndex);
    QWebEnginePage *page = PageOf(AForm);
    TZap zap;
    if (!page)
        return zap;
    // Advancing means a small step forward between two readings: the live
    // calibration of the player jumps the position by the window's length
    // and back, which is no playback.
    double last = -1;
    TPageState state;
    while (timer.elapsed() < ZapTimeoutMs) {
        const bool probed = Probe(page, state);
        const bool newStream = state.Origin != previousOrigin || (!state.Asset.isEmpty() && state.Asset != previousAsset);
        if (probed && newStream && state.ManifestMs >= 0 && state.Position > 0) {
            const double step = state.Position - last;
            if (last > 0 && step > 0 && step < 3)
                break;
            last = state.Position;
        }
        Pause(20);
    }
    if (timer.elapsed() >= ZapTimeoutMs)
        return zap;
    zap.TotalMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // The page's clock starts at its origin; the origin itself is measured
    // on the same wall clock as the start of the load.
    const double originOffset = state.Origin - startUnixMs;
    // A page that stayed for the next stream was not loaded at all.
    zap.PageMs = state.Origin == previousOrigin ? 0 : originOffset + state.PageMs;
    zap.ManifestMs = state.ManifestMs >= 0 ? originOffset + state.ManifestMs : -1;
    zap.SegmentMs = state.SegmentMs >= 0 ? originOffset + state.SegmentMs : -1;
    zap.DecodeMs = zap.SegmentMs >= 0 ? zap.TotalMs - zap.SegmentMs : -1;
    return zap;
}

double Median(std::vector<double> AValues)
{
    if (AValues.empty())
        return -1;
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    return n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

void Report(benchmark::State &AState, const std::vector<TZap> &AZaps)
{
    std::vector<double> total, page, manifest, segment, decode;
    for (const TZap &z : AZaps) {
        total.push_back(z.TotalMs);
        page.push_back(z.PageMs);
        manifest.push_back(z.ManifestMs);
        segment.push_back(z.SegmentMs);
        decode.push_back(z.DecodeMs);
    }
    AState.counters["median_ms"] = Median(total);
    AState.counters["worst_ms"] = total.empty() ? -1 : *std::max_element(total.begin(), total.end());
    AState.counters["page_ms"] = Median(page);
    AState.counters["manifest_ms"] = Median(manifest);
    AState.counters["segment_ms"] = Median(segment);
    AState.counters["decode_ms"] = Median(decode);
    AState.counters["changes"] = static_cast<double>(AZaps.size());
}

// AFresh: every tune in a new window; otherwise one window changes channel.
void RunZaps(benchmark::State &AState, bool ATimeShift, bool AFresh)
{
    TSandbox &sandbox = Sandbox();
    if (!qEnvironmentVariableIsSet("DISPLAY") || !sandbox.Ready) {
        AState.SkipWithError("needs a display and the sandbox media");
        return;
    }
    std::vector<TZap> zaps;
    for (auto _ : AState) {
        zaps.clear();
        TfrmVideo *form = AFresh ? nullptr : NewWindow(ATimeShift);
        if (form) {
            // The first tune of the changing window is not counted.
            Zap(form, sandbox.Channels[Changes]);
        }
        for (int i = 0; i < Changes; ++i) {
            if (AFresh)
                form = NewWindow(ATimeShift);
            const TZap zap = Zap(form, sandbox.Channels[static_cast<size_t>(i)]);
            if (zap.TotalMs < 0) {
                AState.SkipWithError("a channel did not start playing");
                delete form;
                return;
            }
            zaps.push_back(zap);
            AState.SetIterationTime(zap.TotalMs / 1000.0);
            if (AFresh) {
                delete form;
                form = nullptr;
            }
        }
        delete form;
    }
    Report(AState, zaps);
}

void BM_ZapFreshWindowLive(benchmark::State &AState) { RunZaps(AState, false, true); }
void BM_ZapFreshWindowTimeShift(benchmark::State &AState) { RunZaps(AState, true, true); }
void BM_ZapWhilePlayingLive(benchmark::State &AState) { RunZaps(AState, false, false); }
void BM_ZapWhilePlayingTimeShift(benchmark::State &AState) { RunZaps(AState, true, false); }

BENCHMARK(BM_ZapFreshWindowLive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ZapFreshWindowTimeShift)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ZapWhilePlayingLive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ZapWhilePlayingTimeShift)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The window playing a sandbox channel in time-shift, bars and banner shown.
int SaveScreenshot(const QString &AFile)
{
    TSandbox &sandbox = Sandbox();
    if (!sandbox.Ready) {
        std::fprintf(stderr, "the sandbox could not be set up\n");
        return 1;
    }
    Style::Apply(*qApp);
    TfrmVideo *form = NewWindow(true);
    form->FillChannelList();
    form->resize(1280, 720);
    form->move(0, 0);
    if (Zap(form, sandbox.Channels[0]).TotalMs < 0) {
        std::fprintf(stderr, "the channel did not start playing\n");
        return 1;
    }
    // Some seconds of picture, then bars, banner and format info at rest.
    Pause(3000);
    form->DoHeartbeat();
    form->SetShowUI(true);
    form->SetShowEPG(true);
    form->SetShowVideoInfo(true);
    Pause(800);
    form->DoHeartbeat();
    Pause(300);
    const QPixmap picture = form->screen()->grabWindow(form->winId());
    delete form;
    if (picture.isNull() || !picture.save(AFile, "PNG")) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(AFile));
        return 1;
    }
    std::printf("saved %s (%dx%d)\n", qPrintable(AFile), picture.width(), picture.height());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--screenshot") == 0)
            return SaveScreenshot(QString::fromLocal8Bit(argv[i + 1]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

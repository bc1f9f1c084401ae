#include "services/Quenta.h"

#include "core/Globals.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "platform/Platform.h"
#include "core/ServiceUrls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

THttpHeaders MiddlewareHeaders()
{
    return {{QByteArray("X-App-Id"), QByteArray("6512")},
            {QByteArray("X-Api-Version"), QByteArray("1.0")},
            {QByteArray("Authorization"), QByteArray("Basic Qm9yZWFsX3R1bmVyOmtpdGU0NTEhYmx1ZQ==")}};
}

uint32_t GuideEventID(double AStart, const QString &AExtRef)
{
    int entry = 0;
    const int dash = AExtRef.indexOf(QLatin1Char('-'));
    if (dash > 0 && dash <= 9) {
        // Plain digits, as every guide writes them, need no copy; anything
        // else goes to the general reader.
        for (int i = 0; i < dash; ++i) {
            const char16_t c = AExtRef.at(i).unicode();
            if (c < u'0' || c > u'9') {
                entry = StrToIntDef(AExtRef.left(dash), 0);
                break;
            }
            entry = entry * 10 + (c - u'0');
        }
    } else if (dash >= 0) {
        entry = StrToIntDef(AExtRef.left(dash), 0);
    }
    const int64_t seconds = std::llround((AStart - 25569.0) * 86400.0);
    return (static_cast<uint32_t>(seconds & 0xFFFF) << 16) | (static_cast<uint32_t>(entry) & 0xFFFF);
}

namespace {

// The form every guide writes, "2026-12-12T20:15:00" with "Z", "+01:00" or
// nothing behind it, read without building any intermediate strings; anything
// else (and impossible dates) goes to the general reader, whose result this
// matches digit for digit. A pass reads a quarter of a million of these.
TDateTime GuideTime(const QString &AText)
{
    const QChar *c = AText.constData();
    const qsizetype n = AText.size();
    const auto digits = [c](int AFrom, int ACount, int &AValue) {
        AValue = 0;
        for (int i = AFrom; i < AFrom + ACount; ++i) {
            const char16_t d = c[i].unicode();
            if (d < u'0' || d > u'9')
                return false;
            AValue = AValue * 10 + (d - u'0');
        }
        return true;
    };
    int y, mo, d, h, mi, sec;
    TDateTime date, time;
    if ((n == 19 || (n == 20 && c[19] == u'Z') || (n == 25 && (c[19] == u'+' || c[19] == u'-')))
        && c[4] == u'-' && c[7] == u'-' && c[10] == u'T' && c[13] == u':' && c[16] == u':' && digits(0, 4, y)
        && digits(5, 2, mo) && digits(8, 2, d) && digits(11, 2, h) && digits(14, 2, mi) && digits(17, 2, sec)
        && TryEncodeDate(y, mo, d, date) && TryEncodeTime(h, mi, sec, 0, time))
        return date + time;
    return ParseIsoDateTime(AText);
}

} // namespace

void FillGuideEvent(int64_t AChannel, const TGuideShow &AShow, TEPGClass &AEvent)
{
    TGuideShow copy = AShow;
    FillGuideEvent(AChannel, std::move(copy), AEvent);
}

void FillGuideEvent(int64_t AChannel, TGuideShow &&AShow, TEPGClass &AEvent)
{
    // Guide times are the wall clock as written; the zone designator is not
    // interpreted. Throws EConvertError for a date that does not convert.
    const TDateTime start = GuideTime(AShow.Start);
    const TDateTime end = GuideTime(AShow.End);
    AEvent.SetEPGChannelID(AChannel);
    AEvent.SetEventID(GuideEventID(start, AShow.ExtRef));
    AEvent.SetTime(start);
    AEvent.SetDuration(end - start);
    // The event is the caller's alone: the texts move, no store lock.
    AEvent.SetTitle(std::move(AShow.Title));
    AEvent.SetDescription(std::move(AShow.Description));
    AEvent.SetEvent(std::move(AShow.ShortDescription));
    AEvent.InitPicture(std::move(AShow.ImageUrl));
    AEvent.SetRights(AShow.UsageRights);
    AEvent.SetUsageRights(std::move(AShow.UsageRights));
    AEvent.SetExtRef(std::move(AShow.ExtRef));
    AEvent.SetRecFileId(std::move(AShow.RecFileId));
    AEvent.SetGnID(std::move(AShow.GnId));
}

bool ParseHbbTVApplications(const QByteArray &AReply, int AChannel, QString &AUrl, QString &ATriplet)
{
    AUrl.clear();
    ATriplet.clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(AReply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    const QString key = QStringLiteral("c%1").arg(AChannel);
    int best = 555;
    bool result = false;
    for (const QJsonValue &element : doc.array()) {
        const QJsonObject channel = element.toObject();
        const QJsonValue channelKey = channel.value(QLatin1String("channelKey"));
        if (!channelKey.isString() || channelKey.toString() != key)
            continue;
        const QJsonValue apps = channel.value(QLatin1String("hbbtvApplications"));
        if (!apps.isArray())
            return false;
        for (const QJsonValue &a : apps.toArray()) {
            const QJsonObject app = a.toObject();
            // Only a whole number that fits the 32-bit priority counts.
            const QJsonValue priority = app.value(QLatin1String("priority"));
            const double p = priority.toDouble();
            if (!priority.isDouble() || p != std::floor(p) || p < std::numeric_limits<int>::min() || p >= best)
                continue;
            // Read as text whatever their type; only a missing one is an error,
            // and what was set before it stays.
            best = static_cast<int>(p);
            if (!app.contains(QLatin1String("url")))
                return false;
            AUrl = app.value(QLatin1String("url")).toVariant().toString();
            if (!app.contains(QLatin1String("triplet")))
                return false;
            ATriplet = app.value(QLatin1String("triplet")).toVariant().toString();
            result = true;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// TQuenta

TQuenta::TQuenta()
    : FParseSlots(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) + 2)
{
    HttpClient();  // constructed first, so it outlives this client at exit
}

TQuenta::~TQuenta()
{
    FTerminated = true;
    FGate.Close();
    FPool.Clear();
    FPool.WaitForDone();
    FWaitFor.Reset();
}

void TQuenta::Update()
{
    std::vector<int64_t> channels;
    TChannelList &list = ChannelList();
    for (int i = 0; i < list.Count(); ++i)
        if (!list[i]->Radio())
            channels.push_back(list[i]->ID());
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FWaitFor.IsSet() || FTerminated)
            return;
        ++FPass;
        FPassTotal = static_cast<int>(channels.size());
        FPassDone = 0;
        FPassFailed = 0;
        FDownloadCount = FPassTotal;
        FWaitFor.Set();
    }
    if (channels.empty()) {
        // No download will finish this pass; it ends on the pool all the
        // same, so the completion comes later, as after a real pass.
        FPool.Start([this] {
            FWaitFor.Reset();
            FGate.Synchronize([this] { Complete(0); });
        });
        return;
    }
    // The pool runs at most MaxDownloads of these at a time, in list order.
    for (const int64_t channel : channels)
        FPool.Start([this, channel] { DownloadStream(channel); });
}

bool TQuenta::IsUpdating() const
{
    return FWaitFor.IsSet();
}

QString TQuenta::GuideUrl(int64_t AChannel) const
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FUseVuzavuRIEPG)
        return ServiceUrls::Epg() + QStringLiteral("/uepg-nodb/index.xml?channelid=%1&useVuzavuRiEpg=1&days=%2").arg(AChannel).arg(FDays);
    return ServiceUrls::Epg() + QStringLiteral("/uepg-nodb/index.xml?channelid=%1&days=%2").arg(AChannel).arg(FDays);
}

void TQuenta::DownloadStream(int64_t AChannel)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        --FDownloadCount;
        ++FThreadCount;
    }
    bool failed = true;
    if (!FTerminated) {
        const QString url = GuideUrl(AChannel);
        Platform::DebugOutput(QStringLiteral("Download EPG for ") + QString::number(AChannel));
        try {
            // Each worker keeps its document buffer: a pass reads 70 MB in
            // pieces, and growing a fresh buffer for every document costs
            // copies and page faults that the parse itself does not need.
            thread_local QByteArray buffer;
            buffer.resize(0);
            QByteArray &body = buffer;
            THttpRequest request;
            request.Url = url;
            request.TimeoutMs = 0;
            request.StallTimeoutMs = GuideStallTimeoutMs;
            request.MaxBodyBytes = 64 * 1024 * 1024;  // a 14-day guide of one channel is a few MB
            request.OnData = [this, &body](const char *AData, size_t ASize) {
                if (FTerminated)
                    return false;
                body.append(AData, static_cast<qsizetype>(ASize));
                return true;
            };
            const THttpResponse reply = HttpClient().Execute(request);
            // A transfer that failed, and an error status (the server's page
            // is not this channel's guide), keep the channel's previous
            // guide.
            const bool answered = reply.Transferred && reply.Status >= 200 && reply.Status < 300;
            if (answered && !FTerminated) {
                // Documents are read a few at a time: the cores plus two, so
                // that the cores stay busy while a reader waits for memory or
                // the store, but not one reader per transfer, which costs
                // caches and switches (measured: fewer readers save CPU time,
                // but just the cores leave them idle and double the wall
                // time). The documents waiting here are what the pass holds.
                TParseSlot slot(*this);
                if (!FTerminated)
                    failed = !ParseChannelEPG(AChannel, body);
            }
        } catch (...) {
        }
    }
    ChannelDone(failed);
}

TQuenta::TParseSlot::TParseSlot(TQuenta &AOwner)
    : FOwner(AOwner)
{
    std::unique_lock<std::mutex> lock(FOwner.FParseLock);
    FOwner.FParseFree.wait(lock, [this] { return FOwner.FParsing < FOwner.FParseSlots; });
    ++FOwner.FParsing;
}

TQuenta::TParseSlot::~TParseSlot()
{
    std::lock_guard<std::mutex> lock(FOwner.FParseLock);
    --FOwner.FParsing;
    FOwner.FParseFree.notify_one();
}

void TQuenta::ChannelDone(bool AFailed)
{
    bool complete = false;
    int failed = 0;
    {
        std::lock_guard<std::mutex> lock(FLock);
        --FThreadCount;
        ++FPassDone;
        if (AFailed)
            ++FPassFailed;
        failed = FPassFailed;
        // The last channel of the pass: every other one has finished.
        complete = FPassDone == FPassTotal && !FTerminated;
    }
    if (FTerminated)
        return;
    ReportProgress(complete);
    if (complete) {
        FWaitFor.Reset();
        FGate.Synchronize([this, failed] { Complete(failed); });
    }
}

void TQuenta::ReportProgress(bool AFinal)
{
    uint64_t pass;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FOnProgress)
            return;
        const uint64_t now = TickCount();
        // One report waiting for the user-interface thread is enough: it
        // reads the counts when it runs, not when it was posted.
        if (!AFinal && (FProgressPending || now - FLastProgressTick < ProgressIntervalMs))
            return;
        FProgressPending = !AFinal;
        FLastProgressTick = now;
        pass = FPass;
    }
    const auto report = [this, pass, AFinal] {
        TProgressEvent handler;
        int done, total, failed;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (!AFinal)
                FProgressPending = false;
            // A report posted before the last one, but run after it, has
            // nothing new to say.
            if (FFinalReportedPass == pass)
                return;
            if (AFinal)
                FFinalReportedPass = pass;
            handler = FOnProgress;
            done = FPassDone;
            total = FPassTotal;
            failed = FPassFailed;
        }
        if (handler)
            handler(this, done, total, failed);
    };
    // The last report must reach the window before the completion does.
    if (AFinal)
        FGate.Synchronize(report);
    else
        FGate.Queue(report);
}

bool TQuenta::ParseChannelEPG(int64_t AChannel, const QByteArray &AReply)
{
    std::vector<TEPGClass> events;
    const TOnGuideShow onShow = [&events, AChannel](TGuideShow &AShow) {
        events.emplace_back();
        try {
            FillGuideEvent(AChannel, std::move(AShow), events.back());
        } catch (...) {
            events.pop_back();
        }
    };
    // Guides come in the plain form; Qt's reader decides everything else,
    // from the start, and whatever the plain reading had handed out goes.
    int timeshift = -1;
    bool failed = false;
    if (!ReadPlainGuideDocument(AReply.constData(), static_cast<size_t>(AReply.size()), AChannel, onShow, timeshift)) {
        events.clear();
        TGuideReader reader(AChannel, onShow);
        reader.AddData(AReply);
        reader.Finish();
        timeshift = reader.Timeshift();
        failed = reader.Failed();
    }
    Commit(AChannel, timeshift, events);
    return !failed;
}

void TQuenta::Commit(int64_t AChannel, int ATimeshift, std::vector<TEPGClass> &AEvents)
{
    // The channel's new list is built beside the store and swapped in under
    // one short holding of the lock: readers see the old guide or the new
    // one, never a channel half replaced, and the other downloads do not
    // wait while this one sorts its events.
    EPGBuffer()->ReplaceChannel(AChannel, AEvents);
    if (ATimeshift < 0)
        return;
    const int channel = static_cast<int>(AChannel);
    std::lock_guard<std::mutex> lock(FLock);
    if (ATimeshift == 1) {
        if (!FReplay.contains(channel))
            FReplay.append(channel);
    } else {
        FReplay.removeAll(channel);
    }
}

void TQuenta::Complete(int AFailed)
{
    QList<int> replay;
    TNotifyEvent onComplete;
    {
        std::lock_guard<std::mutex> lock(FLock);
        replay = FReplay;
        onComplete = FOnComplete;
        FLastFailed = AFailed;
    }
    TChannelList &list = ChannelList();
    for (int i = 0; i < list.Count(); ++i)
        list[i]->SetReplay(replay.contains(static_cast<int>(list[i]->ID())));
    if (onComplete)
        onComplete(this);
}

bool TQuenta::GetHbbTV(int AChannel, QString &AUrl, QString &ATriplet)
{
    AUrl.clear();
    ATriplet.clear();
    try {
        const THttpResponse reply =
            HttpClient().Get(ServiceUrls::MiddlewareApi() + QStringLiteral("/api/hbbtvApplications/%1").arg(AChannel),
                             MiddlewareHeaders());
        if (!reply.Transferred)
            return false;
        return ParseHbbTVApplications(reply.Body, AChannel, AUrl, ATriplet);
    } catch (...) {
        return false;
    }
}

std::optional<QString> TQuenta::GetStreamLinks(bool ADash)
{
    const THttpResponse reply = HttpClient().PostForm(
        ServiceUrls::MiddlewareApi() + QStringLiteral("/api/getStreamingLinks"),
        {{QStringLiteral("protocol"), ADash ? QStringLiteral("dash") : QStringLiteral("hls")},
         {QStringLiteral("accessType"), QStringLiteral("TORVIX_INTERNET")}},
        MiddlewareHeaders());
    if (!reply.Transferred)
        return std::nullopt;
    return QString::fromUtf8(reply.Body);
}

int TQuenta::ThreadCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FThreadCount;
}

int TQuenta::DownloadCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDownloadCount;
}

int TQuenta::MaxDownloads() const
{
    return FPool.MaxThreads();
}

void TQuenta::SetMaxDownloads(int AValue)
{
    // The pool keeps at least one: zero would leave a pass waiting for a
    // download that never starts.
    FPool.SetMaxThreads(AValue);
}

bool TQuenta::UseVuzavuRIEPG() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FUseVuzavuRIEPG;
}

void TQuenta::SetUseVuzavuRIEPG(bool AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FUseVuzavuRIEPG = AValue;
}

int TQuenta::Days() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDays;
}

void TQuenta::SetDays(int AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FDays = AValue <= 0 ? 1 : AValue;
}

QList<int> TQuenta::Replay() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FReplay;
}

void TQuenta::SetOnComplete(TNotifyEvent AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOnComplete = std::move(AValue);
}

int TQuenta::FailedCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLastFailed;
}

void TQuenta::SetOnProgress(TProgressEvent AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOnProgress = std::move(AValue);
}

TQuenta &QuentaClient()
{
    // Everything a pass touches is made first, so it outlives the client at
    // exit: a pass that ends while the program shuts down completes on its
    // own thread, after the application object is gone.
    HttpClient();
    EPGBuffer();
    ChannelList();
    static TQuenta client;
    return client;
}

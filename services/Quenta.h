#pragma once
// The middleware client: fills the EPG store with the programme guide of every
// television channel (one document per channel, several downloads at once),
// marks the channels that offer replay, and answers which HbbTV application
// belongs to a channel.

#include "services/GuideDocument.h"
#include "services/HttpClient.h"
#include "services/SyncEvent.h"
#include "services/UiGate.h"
#include "services/WorkPool.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TEPGClass;

// "X-App-Id", "X-Api-Version" and "Authorization" with the application's fixed
// credential: every request to the middleware API carries them.
THttpHeaders MiddlewareHeaders();

// Turns one show into a store event as the guide is read (fields, event
// number from start time and "ext_ref"). The caller owns the result.
void FillGuideEvent(int64_t AChannel, const TGuideShow &AShow, TEPGClass &AEvent);
// The same, taking the show's texts instead of copying them.
void FillGuideEvent(int64_t AChannel, TGuideShow &&AShow, TEPGClass &AEvent);
// The event number: low 16 bits of the start in seconds since 1970 (the
// written time taken as universal time) shifted up by 16, with the low 16
// bits of the entry number (the part of "ext_ref" before its first "-").
uint32_t GuideEventID(double AStart, const QString &AExtRef);

// GetHbbTV's reading of a reply: the application of channel AChannel with the
// lowest priority below 555 (the first of equals). False for a reply that is
// not a JSON array, a matching element without "hbbtvApplications" or a chosen
// application without "url" or "triplet"; AUrl and ATriplet keep what was set
// before such an error.
bool ParseHbbTVApplications(const QByteArray &AReply, int AChannel, QString &AUrl, QString &ATriplet);

class TQuenta {
public:
    using TNotifyEvent = std::function<void(TQuenta *ASender)>;
    // Progress of a pass: channels finished (failed ones included) of the
    // pass's total, and how many of them failed.
    using TProgressEvent = std::function<void(TQuenta *ASender, int ADone, int ATotal, int AFailed)>;

    TQuenta();
    // Drops the channels not yet started and waits for the running downloads;
    // a download that ends now runs no completion. Call it on the
    // user-interface thread.
    ~TQuenta();
    TQuenta(const TQuenta &) = delete;
    TQuenta &operator=(const TQuenta &) = delete;

    // Requests a guide pass over every television channel of the channel list
    // (user-interface thread). Ignored while a pass is running.
    void Update();
    bool IsUpdating() const;

    // The channel's HbbTV application; false (with empty texts unless an
    // error came late) when it has none or the request failed.
    bool GetHbbTV(int AChannel, QString &AUrl, QString &ATriplet);
    // The middleware's stream-link reply, unparsed; no value when no reply
    // arrived.
    std::optional<QString> GetStreamLinks(bool ADash);

    // Replaces the channel's events in the store with the document's (a
    // complete reply that is not a guide document leaves the channel without
    // events) and notes its time-shift flag in the replay list. False when
    // the document broke off (what was read before is stored).
    bool ParseChannelEPG(int64_t AChannel, const QByteArray &AReply);

    // Downloads running.
    int ThreadCount() const;
    // Channels of the running pass not yet started.
    int DownloadCount() const;
    int MaxDownloads() const;
    void SetMaxDownloads(int AValue);   // at least 1
    bool UseVuzavuRIEPG() const;
    void SetUseVuzavuRIEPG(bool AValue);
    int Days() const;
    void SetDays(int AValue);           // 0 or less stores 1
    // Channels whose guide declared time-shift, kept across passes.
    QList<int> Replay() const;
    // Completion of a pass, on the user-interface thread.
    void SetOnComplete(TNotifyEvent AValue);
    // Channels of the last completed pass whose guide did not arrive whole
    // (transfer failed or stalled, an error status, a document that broke
    // off). A channel whose transfer failed keeps its previous events. Set
    // before OnComplete runs, so its handler reads the pass it reports.
    int FailedCount() const;
    // Progress on the user-interface thread while a pass runs: coalesced (at
    // most one report waits for the user-interface thread at a time, and
    // reports come at most every ProgressIntervalMs) except the last one,
    // which always comes, before the completion.
    void SetOnProgress(TProgressEvent AValue);
    static constexpr int ProgressIntervalMs = 100;

    QString GuideUrl(int64_t AChannel) const;

    // A guide transfer ends when no data came for this long; a slow link
    // still completes however long the whole document takes.
    static constexpr int GuideStallTimeoutMs = 15000;

private:
    // Holds one of the slots for reading a document for its lifetime.
    class TParseSlot {
    public:
        explicit TParseSlot(TQuenta &AOwner);
        ~TParseSlot();
        TParseSlot(const TParseSlot &) = delete;
        TParseSlot &operator=(const TParseSlot &) = delete;

    private:
        TQuenta &FOwner;
    };

    void DownloadStream(int64_t AChannel);
    // Ends a pass's channel: counts it and runs the completion after the last.
    void ChannelDone(bool AFailed);
    // Stores what a reader has read: the channel's old events go, the new
    // ones come, and the replay list follows the time-shift flag (-1: the
    // document had no element for the channel).
    void Commit(int64_t AChannel, int ATimeshift, std::vector<TEPGClass> &AEvents);
    void Complete(int AFailed);
    void ReportProgress(bool AFinal);

    // FLock guards FThreadCount, FDownloadCount, FPass, FPassTotal,
    // FPassDone, FPassFailed, FLastFailed, FReplay, FDays, FUseVuzavuRIEPG,
    // FOnComplete, FOnProgress, FProgressPending, FLastProgressTick and
    // FFinalReportedPass. FPool keeps the download limit (MaxDownloads).
    mutable std::mutex FLock;
    bool FUseVuzavuRIEPG = true;
    int FDays = 14;
    TSyncEvent FWaitFor{true, false};
    int FThreadCount = 0;
    int FDownloadCount = 0;
    int FPassTotal = 0;
    int FPassDone = 0;
    int FPassFailed = 0;
    int FLastFailed = 0;
    TNotifyEvent FOnComplete;
    TProgressEvent FOnProgress;
    bool FProgressPending = false;
    uint64_t FLastProgressTick = 0;
    uint64_t FPass = 0;                // counts the passes
    uint64_t FFinalReportedPass = 0;   // the last pass whose final report ran
    QList<int> FReplay;

    // FParseLock guards FParsing: documents being read, at most FParseSlots
    // (the number of cores plus two) at once.
    std::mutex FParseLock;
    std::condition_variable FParseFree;
    int FParsing = 0;
    const int FParseSlots;

    std::atomic<bool> FTerminated{false};
    TUiGate FGate;
    // Declared last: destroyed first, so no download outlives the fields.
    TWorkPool FPool{5};
};

// The process-wide client, created on first use; its dispatcher starts at once.
TQuenta &QuentaClient();

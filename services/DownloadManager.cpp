#include "services/DownloadManager.h"

#include "platform/UiThread.h"
#include "services/HttpClient.h"
#include "services/UiGate.h"
#include "services/WorkPool.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <mutex>

namespace {

// One queued request.
struct TDownloadItem {
    QString Url;
    // Made, read and dropped on the user-interface thread only (see
    // ReleaseOwner): the owner lives and dies there.
    QPointer<QObject> Owner;
    bool HasOwner = false;
    TOnStreamAvailableDirect Callback;
};

// An item that ends on another thread hands its owner guard back to the
// user-interface thread to be dropped there.
void ReleaseOwner(TDownloadItem &AItem)
{
    if (AItem.HasOwner)
        UiThread::Queue([owner = std::move(AItem.Owner)] { (void)owner; });
    AItem.HasOwner = false;
}

} // namespace

// FLock guards FDownloads and FCanDownload. FGate is the hand-off to the
// user-interface thread, closed when the manager goes away. FPool queues the
// requests and runs at most MaxDownloads of them at a time.
struct TDownloadManager::TShared {
    mutable std::mutex FLock;
    int FDownloads = 0;
    bool FCanDownload = true;
    std::atomic<bool> FTerminated{false};
    TUiGate FGate;
    TWorkPool FPool{100, 5000};
};

namespace {

// One download on a thread of the pool.
void RunDownload(TDownloadManager::TShared &AShared, TDownloadItem &AItem);

} // namespace

TDownloadManager::TDownloadManager()
    : FShared(std::make_shared<TShared>())
{
    HttpClient();  // constructed first, so it outlives this manager at exit
}

TDownloadManager::~TDownloadManager()
{
    {
        std::lock_guard<std::mutex> lock(FShared->FLock);
        FShared->FCanDownload = false;
        FShared->FTerminated = true;
    }
    FShared->FGate.Close();
    // Running downloads see the stop in their next piece of data and end;
    // the queued ones are dropped here, on this thread, with their owners.
    FShared->FPool.Clear();
    FShared->FPool.WaitForDone();
}

void TDownloadManager::Add(const QString &AUrl, QObject *AOwner, const TOnStreamAvailableDirect &ACallback)
{
    if (FShared->FTerminated || AUrl.isEmpty() || !ACallback)
        return;
    {
        std::lock_guard<std::mutex> lock(FShared->FLock);
        // An Abort is over once nothing runs any more (the last download to
        // end, or Abort itself, opens the manager again); until then new
        // requests are dropped, not kept for later.
        if (!FShared->FCanDownload)
            return;
    }
    auto item = std::make_shared<TDownloadItem>();
    item->Url = AUrl;
    item->Owner = AOwner;
    item->HasOwner = AOwner != nullptr;
    item->Callback = ACallback;
    std::weak_ptr<TShared> shared = FShared;
    FShared->FPool.Start([shared, item] {
        const std::shared_ptr<TShared> s = shared.lock();
        if (!s)
            return;
        bool start = false;
        {
            std::lock_guard<std::mutex> lock(s->FLock);
            // An item met while delivery is suspended (after Abort, with
            // downloads still running) is dropped.
            if (s->FCanDownload && !s->FTerminated) {
                ++s->FDownloads;
                start = true;
            }
        }
        if (start)
            RunDownload(*s, *item);
        ReleaseOwner(*item);
        if (start) {
            std::lock_guard<std::mutex> lock(s->FLock);
            --s->FDownloads;
            if (s->FDownloads == 0 && !s->FTerminated)
                s->FCanDownload = true;
        }
    });
}

void TDownloadManager::Abort()
{
    {
        std::lock_guard<std::mutex> lock(FShared->FLock);
        FShared->FCanDownload = FShared->FDownloads == 0;
    }
    FShared->FPool.Clear();
}

int TDownloadManager::MaxDownloads() const
{
    return FShared->FPool.MaxThreads();
}

void TDownloadManager::SetMaxDownloads(int AValue)
{
    FShared->FPool.SetMaxThreads(AValue);   // at least 1
}

int TDownloadManager::Downloads() const
{
    std::lock_guard<std::mutex> lock(FShared->FLock);
    return FShared->FDownloads;
}

int TDownloadManager::Queued() const
{
    return FShared->FPool.Queued();
}

bool TDownloadManager::Idle() const
{
    return FShared->FPool.Idle();
}

namespace {

void RunDownload(TDownloadManager::TShared &s, TDownloadItem &AItem)
{
    try {
        THttpRequest request;
        request.Url = AItem.Url;
        // Pictures are small: a server that takes longer than this has
        // nothing the windows are still waiting for, and shutting down waits
        // for the downloads that are running.
        request.ConnectTimeoutMs = 5000;
        request.TimeoutMs = 15000;
        QByteArray data;
        // A manager that is going away aborts its transfers.
        request.OnData = [&](const char *AData, size_t ASize) {
            if (s.FTerminated)
                return false;
            data.append(AData, static_cast<qsizetype>(ASize));
            return true;
        };
        const THttpResponse reply = HttpClient().Execute(request);
        if (reply.Transferred && !s.FTerminated && AItem.Callback) {
            s.FGate.Synchronize([&] {
                bool deliver;
                {
                    std::lock_guard<std::mutex> lock(s.FLock);
                    deliver = s.FCanDownload;
                }
                if (!deliver || (AItem.HasOwner && AItem.Owner.isNull()))
                    return;
                QBuffer body(&data);
                body.open(QIODevice::ReadOnly);
                try {
                    AItem.Callback(&body, AItem.Owner.data());
                } catch (...) {
                    // A callback that fails must not take the download with it.
                }
            });
        }
    } catch (...) {
    }
}

} // namespace

TDownloadManager &DownloadManager()
{
    static TDownloadManager manager;
    return manager;
}

void RequestStream(const QString &AUrl, const TLogoArchive *ALogos,
                   const TOnStreamAvailableDirect &ACallback, QObject *AOwner)
{
    if (!ACallback)
        return;
    if (RequestArchiveStream(AUrl, ALogos, ACallback, AOwner))
        return;
    DownloadManager().Add(AUrl, AOwner, ACallback);
}

bool DownloadToStream(const QString &AUrl, QBuffer &ATarget, const QString &AContentType)
{
    THttpRequest request;
    request.Url = AUrl;
    request.UserAgent = QStringLiteral(
        "Mozilla/5.0 (Linux; Android 10; K);AppleWebKit/537.36 (KHTML, like Gecko) Chrome 105.0.0.0 Mobile Safari/537.36");
    // Getting the request out has half a second; the reply has the client's
    // usual limit.
    request.SendTimeoutMs = 500;
    if (!AContentType.isEmpty())
        request.Headers.append({QByteArray("Content-Type"), AContentType.toUtf8()});
    THttpResponse reply;
    try {
        reply = HttpClient().Execute(request);
    } catch (...) {
        return false;
    }
    if (!reply.Transferred)
        return false;
    if (ATarget.isOpen())
        ATarget.close();
    ATarget.setData(reply.Body);
    ATarget.open(QIODevice::ReadWrite);
    ATarget.seek(0);
    return true;
}

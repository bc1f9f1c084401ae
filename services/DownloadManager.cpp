#include "services/DownloadManager.h"

#include "platform/UiThread.h"
#include "services/HttpClient.h"
#include "services/UiGate.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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

// FLock guards FList, FDownloads, FCanDownload and FMaxDownloads. FGate is the
// hand-off to the user-interface thread, closed when the manager goes away.
struct TDownloadManager::TShared {
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TDownloadItem> FList;
    int FDownloads = 0;
    int FMaxDownloads = 100;
    bool FCanDownload = true;
    std::atomic<bool> FTerminated{false};
    TUiGate FGate;
};

namespace {

// One download on a thread of its own; it ends by itself.
void RunDownload(std::shared_ptr<TDownloadManager::TShared> AShared, TDownloadItem AItem);

} // namespace

TDownloadManager::TDownloadManager()
    : FShared(std::make_shared<TShared>())
{
    HttpClient();  // constructed first, so it outlives this manager at exit
    FThread = std::thread([this] { Execute(); });
}

TDownloadManager::~TDownloadManager()
{
    {
        std::lock_guard<std::mutex> lock(FShared->FLock);
        FShared->FCanDownload = false;
        FShared->FTerminated = true;
        FShared->FList.clear();
        FShared->FWake.notify_all();
    }
    FShared->FGate.Close();
    if (FThread.joinable())
        FThread.join();
}

void TDownloadManager::Add(const QString &AUrl, QObject *AOwner, const TOnStreamAvailableDirect &ACallback)
{
    if (FShared->FTerminated || AUrl.isEmpty() || !ACallback)
        return;
    TDownloadItem item;
    item.Url = AUrl;
    item.Owner = AOwner;
    item.HasOwner = AOwner != nullptr;
    item.Callback = ACallback;
    std::lock_guard<std::mutex> lock(FShared->FLock);
    FShared->FList.push_back(std::move(item));
    FShared->FWake.notify_all();
}

void TDownloadManager::Abort()
{
    std::lock_guard<std::mutex> lock(FShared->FLock);
    FShared->FCanDownload = false;
    FShared->FList.clear();
}

int TDownloadManager::MaxDownloads() const
{
    std::lock_guard<std::mutex> lock(FShared->FLock);
    return FShared->FMaxDownloads;
}

void TDownloadManager::SetMaxDownloads(int AValue)
{
    std::lock_guard<std::mutex> lock(FShared->FLock);
    FShared->FMaxDownloads = std::max(1, AValue);
    FShared->FWake.notify_all();
}

int TDownloadManager::Downloads() const
{
    std::lock_guard<std::mutex> lock(FShared->FLock);
    return FShared->FDownloads;
}

int TDownloadManager::Queued() const
{
    std::lock_guard<std::mutex> lock(FShared->FLock);
    return static_cast<int>(FShared->FList.size());
}

void TDownloadManager::Execute()
{
    TShared &s = *FShared;
    while (!s.FTerminated) {
        TDownloadItem taken;
        bool start = false;
        {
            std::unique_lock<std::mutex> lock(s.FLock);
            if (!s.FList.empty() && s.FDownloads < s.FMaxDownloads) {
                // Once nothing runs any more an Abort is over, also when new
                // requests arrived before the queue was seen empty.
                if (s.FDownloads == 0 && !s.FTerminated)
                    s.FCanDownload = true;
                // An item met while delivery is suspended (after Abort, with
                // downloads still running) is dropped, not kept for later.
                if (s.FCanDownload) {
                    taken = std::move(s.FList.front());
                    ++s.FDownloads;
                    start = true;
                } else {
                    ReleaseOwner(s.FList.front());
                }
                s.FList.pop_front();
            } else {
                if (s.FDownloads == 0 && !s.FTerminated)
                    s.FCanDownload = true;
                // Woken early by Add and by finished downloads; the time-out
                // only bounds how long a missed wake-up could delay the queue.
                s.FWake.wait_for(lock, std::chrono::milliseconds(10));
                continue;
            }
        }
        if (start && !s.FTerminated) {
            try {
                std::thread(RunDownload, FShared, std::move(taken)).detach();
            } catch (...) {
                // No thread to be had: the request is lost like a failed transfer.
                std::lock_guard<std::mutex> lock(s.FLock);
                --s.FDownloads;
            }
            std::this_thread::yield();
        } else if (start) {
            ReleaseOwner(taken);
            std::lock_guard<std::mutex> lock(s.FLock);
            --s.FDownloads;
        }
    }
    // No running download may be left behind; they stop delivering at once
    // because the gate is closed.
    std::unique_lock<std::mutex> lock(s.FLock);
    while (s.FDownloads > 0)
        s.FWake.wait_for(lock, std::chrono::milliseconds(10));
}

namespace {

void RunDownload(std::shared_ptr<TDownloadManager::TShared> AShared, TDownloadItem AItem)
{
    TDownloadManager::TShared &s = *AShared;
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
    ReleaseOwner(AItem);
    std::lock_guard<std::mutex> lock(s.FLock);
    --s.FDownloads;
    s.FWake.notify_all();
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

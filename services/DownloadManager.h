#pragma once
// Background downloads of small resources (channel logos, programme
// pictures), many at a time, each result handed to its callback on the
// user-interface thread. Windows go through RequestStream, which serves
// archive entries without the network.

#include "services/RequestStream.h"

#include <QBuffer>
#include <QString>
#include <memory>

class QObject;

class TDownloadManager {
public:
    TDownloadManager();
    // Delivers nothing more, stops the dispatcher and waits for the running
    // downloads. Call it on the user-interface thread.
    ~TDownloadManager();
    TDownloadManager(const TDownloadManager &) = delete;
    TDownloadManager &operator=(const TDownloadManager &) = delete;

    // Queues a download; an empty address or a missing callback is dropped,
    // and so is everything once the manager is stopping. The callback runs on
    // the user-interface thread with the body (an error page too) and AOwner;
    // a failed transfer, and an owner that has been destroyed meanwhile, get no
    // call at all.
    void Add(const QString &AUrl, QObject *AOwner, const TOnStreamAvailableDirect &ACallback);

    // Empties the queue; downloads still running deliver nothing, and requests
    // added before they have all finished are dropped.
    void Abort();

    int MaxDownloads() const;
    void SetMaxDownloads(int AValue);
    // Downloads started and not yet finished.
    int Downloads() const;
    int Queued() const;
    // Nothing queued and nothing running: every request so far has been
    // delivered or dropped.
    bool Idle() const;

    // State shared with the download threads (defined in the source file).
    struct TShared;

private:
    // Everything a download touches lives in FShared, whose pool the
    // destructor empties and waits for.
    std::shared_ptr<TShared> FShared;
};

// The process-wide manager, created on first use.
TDownloadManager &DownloadManager();

// A blocking download with a browser user agent: true when a reply arrived
// (any status); the body is then in ATarget from position 0. A transport
// failure gives false and leaves ATarget as it was.
bool DownloadToStream(const QString &AUrl, QBuffer &ATarget, const QString &AContentType = QString());

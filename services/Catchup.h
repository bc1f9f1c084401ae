#pragma once
// The replay offer (seven-day catch-up) of the middleware as a list for the
// control centre: a view owns a loader thread that fetches the replay
// channels once and all their programmes on demand, and hands the (filtered)
// result to the view on the user-interface thread.

#include "platform/DateTime.h"
#include "services/SyncEvent.h"
#include "services/UiGate.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One replay programme. Times are universal.
class TReplayItem {
public:
    QString Channel;         // name of the replay channel
    QString Topic;           // the reply's "title"
    QString Title;           // the reply's "subtitle"
    QString Description;
    QString Picture;
    QString Logo;            // logo of the replay channel
    TDateTime TimeStamp = 0;
    TDateTime Duration = 0;
    QString url_video;
    int32_t channel_num = -1;
    QString eventID;

    // Copies AItem (pictures included); nullptr empties the item.
    void Assign(const TReplayItem *AItem);
};

using TReplayItemPtr = std::shared_ptr<TReplayItem>;

struct TCatchupChannel {
    int32_t id = 0;
    QString name;
    QString Logo;
};

// The replay requests' readers, without any network. Both keep what they
// could read: an element without one of the members read is left out.
// False for a reply that is not a JSON array.
bool ParseCatchupChannels(const QByteArray &AReply, std::vector<TCatchupChannel> &AChannels);
bool ParseCatchupShows(const QByteArray &AReply, const std::vector<TCatchupChannel> &AChannels,
                       std::vector<TReplayItemPtr> &AItems);
// "7,12": the ids in list order.
QString CatchupChannelIdList(const std::vector<TCatchupChannel> &AChannels);

class TCatchupThread;

// A list of replay programmes with a notification after every delivery.
class TReplayService {
public:
    using TNotifyEvent = std::function<void(void *ASender)>;

    virtual ~TReplayService() = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    const TReplayItem *Item(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }
    const TReplayItem *operator[](int AIndex) const { return Item(AIndex); }

    virtual void Query(const QString &APhrase, int ACount) { (void)APhrase; (void)ACount; }

    // Called on the user-interface thread after every delivery; the sender is
    // the loader.
    TNotifyEvent OnResponse;

protected:
    // The visible result. The items are shared with the view's cache, so a
    // Refresh never leaves the visible ones dangling.
    std::vector<TReplayItemPtr> FItems;
};

class TCatchupView : public TReplayService {
public:
    // Starts the loader, which fetches at once.
    TCatchupView();
    // Stops the loader and waits for it; a delivery still queued is dropped.
    ~TCatchupView() override;
    TCatchupView(const TCatchupView &) = delete;
    TCatchupView &operator=(const TCatchupView &) = delete;

    // Empties the cache and wakes the loader, which fetches everything again.
    void Refresh();
    // Wakes the loader with a search phrase and a result limit (0: none); with
    // a filled cache only the filter runs again.
    void Query(const QString &APhrase, int ACount) override;

    TCatchupThread *Loader() const { return FThread.get(); }

private:
    friend class TCatchupThread;
    struct TCache {
        // guards List and Generation: the loader appends after a fetch, the
        // user-interface thread empties (Refresh) and reads (delivery).
        std::mutex Lock;
        std::vector<TReplayItemPtr> List;
        // Raised by every Refresh, so a fetch that was running during a
        // Refresh does not fill the emptied cache with its older result.
        uint64_t Generation = 0;
    };
    void Deliver(const QString &AQuery, int ACount, TCatchupThread *ASender);

    std::shared_ptr<TCache> FCache;
    std::unique_ptr<TCatchupThread> FThread;
};

class TCatchupThread {
public:
    explicit TCatchupThread(TCatchupView *AOwner);
    ~TCatchupThread();
    TCatchupThread(const TCatchupThread &) = delete;
    TCatchupThread &operator=(const TCatchupThread &) = delete;

    // Stores the lower-cased phrase and the limit and wakes the loader.
    void Query(const QString &APhrase, int ACount);

    // Requests sent so far (channel list and programmes).
    int ChannelRequests() const { return FChannelRequests; }
    int ShowRequests() const { return FShowRequests; }
    // Deliveries handed to the user-interface thread so far.
    int Deliveries() const { return FDeliveries; }

    // Seven days of programmes of every replay channel must fit; a reply
    // that grows past this is no programme list.
    static constexpr qint64 MaxShowsBytes = 256LL * 1024 * 1024;
    static constexpr qint64 MaxChannelListBytes = 8LL * 1024 * 1024;
    // The programme list ends when no data came for this long; the whole
    // transfer only has a generous cap against an endless trickle.
    static constexpr int ShowsStallMs = 30000;
    static constexpr int ShowsTimeoutMs = 15 * 60 * 1000;

private:
    void Execute();
    bool LoadChannels();

    TSyncEvent FQueryEvent{false, false};
    TCatchupView *FOwner;
    // FLock guards FCount and FQuery (written by Query, read by the loader).
    std::mutex FLock;
    int FCount = 0;
    QString FQuery;
    std::vector<TCatchupChannel> FChannels;   // the loader's alone
    bool FChannelsLoaded = false;
    std::shared_ptr<TCatchupView::TCache> FCache;
    TUiGate FGate;
    std::atomic<bool> FTerminated{false};
    std::atomic<int> FChannelRequests{0};
    std::atomic<int> FShowRequests{0};
    std::atomic<int> FDeliveries{0};
    std::thread FThread;
};

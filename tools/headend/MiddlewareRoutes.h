#pragma once
// The middleware of the sandbox: guide documents, HbbTV applications, stream
// links, network recordings, the replay offer, channel logos and programme
// pictures. Tests reach its state through THeadEnd::State<TMiddlewareState>()
// to replace replies and to read what the client sent.
//
// Route names for the fault knobs and counters: "mw.epg", "mw.hbbtv",
// "mw.streamlinks", "mw.recordings.list", "mw.recordings.add",
// "mw.recordings.delete", "mw.replay.channels", "mw.replay.shows", "mw.logo",
// "mw.picture".

#include "HeadEnd.h"

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

struct TMiddlewareRequest {
    std::string Method;
    std::string Target;       // path and query as sent
    std::string Body;
    std::string ContentType;
    bool HeadersOk = false;   // the three middleware headers were right
};

struct TDemoRecording {
    int32_t Id = 0;
    int64_t Channel = 0;
    int64_t StartMs = 0;      // universal
    int64_t EndMs = 0;
    int64_t CreatedMs = 0;
    QString Title, Subtitle, Description, GnId, ExtRef, UsageRights, Picture;
};

class TMiddlewareState {
public:
    // Replaces the generated reply of one guide document (by channel id).
    void SetGuideDocument(int64_t AChannel, const QByteArray &AXml);
    // A fault on every guide request of one channel (latency, status, a body
    // cut in half or a connection dropped before the body), so a pass can
    // meet different faults on a share of its channels. Reset clears them.
    void SetGuideFault(int64_t AChannel, const THeadEndFault &AFault);
    std::optional<THeadEndFault> GuideFault(int64_t AChannel) const;
    // Replaces the HbbTV application list of one channel (the whole body).
    void SetHbbTVReply(int AChannel, const QByteArray &AJson);
    // Replaces the replay offer's replies (empty: the generated ones).
    void SetReplayChannelsReply(const QByteArray &AJson);
    void SetReplayShowsReply(const QByteArray &AJson);
    // Replaces the next recordings reply of any kind (status 200).
    void SetRecordingsReply(const QByteArray &ABody);
    // The quota of a user in minutes (default 600).
    void SetQuota(const QString &AUserId, int AMinutes);
    // Forgets every replacement, recording and request.
    void Reset();

    // The requests of one route, in order.
    std::vector<TMiddlewareRequest> Requests(const std::string &ARoute) const;
    std::vector<TDemoRecording> Recordings(const QString &AUserId) const;
    // The guide document as served (generated documents are cached per
    // channel, day, length and variant).
    QByteArray GuideDocument(const QString &ABase, int64_t AChannel, int ADays, bool AWithRights);

    // Used by the routes.
    void Record(const std::string &ARoute, const TMiddlewareRequest &ARequest);
    std::optional<QByteArray> GuideOverride(int64_t AChannel) const;
    std::optional<QByteArray> HbbTVOverride(int AChannel) const;
    QByteArray ReplayChannelsOverride() const;
    QByteArray ReplayShowsOverride() const;
    std::optional<QByteArray> TakeRecordingsOverride();

    struct TUser {
        std::vector<TDemoRecording> Items;
        int QuotaMinutes = 600;
    };
    // Runs AWork on one user's recordings under the lock.
    template <class F> auto WithUser(const QString &AUserId, F AWork)
    {
        std::lock_guard<std::mutex> lock(FLock);
        return AWork(FUsers[AUserId], FNextRecordingId);
    }

private:
    struct TGuideKey {
        int64_t Channel;
        qint64 FirstDay;
        int Days;
        bool WithRights;
        QString Base;
        bool operator<(const TGuideKey &O) const
        {
            return std::tie(Channel, FirstDay, Days, WithRights, Base)
                   < std::tie(O.Channel, O.FirstDay, O.Days, O.WithRights, O.Base);
        }
    };

    mutable std::mutex FLock;  // guards everything below
    std::map<int64_t, QByteArray> FGuideOverrides;
    std::map<int64_t, THeadEndFault> FGuideFaults;
    std::map<int, QByteArray> FHbbTVOverrides;
    QByteArray FReplayChannels;
    QByteArray FReplayShows;
    std::optional<QByteArray> FRecordingsReply;
    std::map<QString, TUser> FUsers;
    int32_t FNextRecordingId = 1001;
    std::map<std::string, std::vector<TMiddlewareRequest>> FRequests;
    std::map<TGuideKey, QByteArray> FGuides;
};

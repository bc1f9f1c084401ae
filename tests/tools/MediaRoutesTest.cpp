// The sandbox stream and licence service on the wire: the live manifest's
// time-shift window, live segments continuing across the loop, the on-demand
// and protected streams, and the licence service's record of device ids.

#include "headend/MediaRoutes.h"
#include "services/HttpClient.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

class MediaRoutesTest : public THeadEndSuite {
public:
    static void SetUpTestSuite()
    {
        THeadEndSuite::SetUpTestSuite();
        ASSERT_TRUE(EnsureDemoMedia());
    }

protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        HeadEnd().State<THeadEndMediaState>().Clear();
    }

    static THttpResponse Get(const QString &APath) { return HttpClient().Get(HeadEnd().BaseUrl() + APath); }

    static THttpResponse Post(const QString &APath, const QByteArray &ABody)
    {
        return HttpClient().PostRaw(HeadEnd().BaseUrl() + APath, ABody);
    }

    // The time-shift window a live manifest declares, in seconds (-1: none).
    static int TimeShift(const QByteArray &AManifest)
    {
        static const QRegularExpression re(QStringLiteral("timeShiftBufferDepth=\"PT(\\d+)S\""));
        const auto m = re.match(QString::fromUtf8(AManifest));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // The decode time of a media segment's first fragment.
    static qint64 DecodeTime(const QByteArray &ASegment)
    {
        const int at = ASegment.indexOf("tfdt");
        if (at < 0 || at + 16 > ASegment.size())
            return -1;
        const auto *p = reinterpret_cast<const unsigned char *>(ASegment.constData() + at + 8);
        const bool wide = ASegment[at + 4] == 1;
        qint64 v = 0;
        for (int i = 0; i < (wide ? 8 : 4); ++i)
            v = (v << 8) | p[i];
        return v;
    }
};

TEST_F(MediaRoutesTest, LiveManifestOpensTheWindowAtPlayStart)
{
    // The server reads its own clock: the window must lie between the ages
    // of the start before and after the request, however long that took.
    QDateTime startTime = QDateTime::currentDateTimeUtc().addSecs(-600);
    startTime = startTime.addMSecs(-startTime.time().msec());  // plstart has whole seconds
    const QString start = startTime.toString(QStringLiteral("yyyyMMddHHmmss"));
    const qint64 before = startTime.secsTo(QDateTime::currentDateTimeUtc());
    const THttpResponse replay = Get(QStringLiteral("/media/live/27/manifest.mpd?cid=27&DVR&plstart=") + start);
    const qint64 after = startTime.secsTo(QDateTime::currentDateTimeUtc());
    ASSERT_EQ(replay.Status, 200);
    EXPECT_TRUE(replay.Body.contains("type=\"dynamic\""));
    EXPECT_GE(TimeShift(replay.Body), before);
    EXPECT_LE(TimeShift(replay.Body), after);

    // without a start, or with one that is no time, a short live window
    for (const char *query : {"?cid=27", "?cid=27&DVR&plstart=2026", "?cid=27&DVR&plstart=20261399999999"}) {
        const THttpResponse live = Get(QStringLiteral("/media/live/27/manifest.mpd") + QLatin1String(query));
        ASSERT_EQ(live.Status, 200) << query;
        EXPECT_EQ(TimeShift(live.Body), 60) << query;
    }
    // the timeline stays put between requests, so segment numbers keep their time
    static const QRegularExpression ast(QStringLiteral("availabilityStartTime=\"([^\"]+)\""));
    EXPECT_EQ(ast.match(QString::fromUtf8(Get(QStringLiteral("/media/live/5/manifest.mpd")).Body)).captured(1),
              ast.match(QString::fromUtf8(replay.Body)).captured(1));
    // the HLS form carries the query on to its media playlists
    const THttpResponse hls = Get(QStringLiteral("/media/live/27/index.m3u8?cid=27&DVR&plstart=") + start);
    ASSERT_EQ(hls.Status, 200);
    EXPECT_TRUE(hls.Body.contains("live-0.m3u8?cid=27&DVR&plstart=" + start.toLatin1()));
    // one two-second segment per two seconds of the window
    const qint64 hlsBefore = startTime.secsTo(QDateTime::currentDateTimeUtc());
    const THttpResponse media = Get(QStringLiteral("/media/live/27/live-0.m3u8?cid=27&DVR&plstart=") + start);
    const qint64 hlsAfter = startTime.secsTo(QDateTime::currentDateTimeUtc());
    EXPECT_GE(media.Body.count("#EXTINF:"), hlsBefore / 2 - 1);
    EXPECT_LE(media.Body.count("#EXTINF:"), hlsAfter / 2 + 1);
}

TEST_F(MediaRoutesTest, LiveSegmentsContinueAcrossTheLoop)
{
    // Segment 33 replays segment 1 one loop (64 s) later: its decode time must
    // have moved on by 64 s in the track's timescale (video 12800, audio 48000).
    const struct {
        int Representation;
        qint64 Timescale;
    } tracks[] = {{0, 12800}, {1, 48000}};
    for (const auto &t : tracks) {
        const THttpResponse first = Get(QStringLiteral("/media/live/1/seg-%1-1.m4s").arg(t.Representation));
        const THttpResponse next = Get(QStringLiteral("/media/live/1/seg-%1-33.m4s").arg(t.Representation));
        const THttpResponse later = Get(QStringLiteral("/media/live/1/seg-%1-1000.m4s").arg(t.Representation));
        ASSERT_EQ(first.Status, 200);
        ASSERT_EQ(next.Status, 200);
        ASSERT_EQ(later.Status, 200);
        EXPECT_EQ(first.Body.size(), next.Body.size());
        EXPECT_EQ(DecodeTime(next.Body) - DecodeTime(first.Body), 64 * t.Timescale) << t.Representation;
        // 1000 = loop 31, segment 8
        const THttpResponse eighth = Get(QStringLiteral("/media/live/1/seg-%1-8.m4s").arg(t.Representation));
        EXPECT_EQ(DecodeTime(later.Body) - DecodeTime(eighth.Body), 31 * 64 * t.Timescale) << t.Representation;
    }
    EXPECT_EQ(Get(QStringLiteral("/media/live/1/init-0.m4s")).Status, 200);
    EXPECT_EQ(Get(QStringLiteral("/media/live/1/seg-0-0.m4s")).Status, 404);
    EXPECT_EQ(Get(QStringLiteral("/media/live/1/seg-2-1.m4s")).Status, 404);
}

TEST_F(MediaRoutesTest, EncryptedChannelsAreProtected)
{
    // 95 is encrypted in the demo line-up, 27 is not.
    const THttpResponse sealed = Get(QStringLiteral("/media/live/95/manifest.mpd?cid=95"));
    const THttpResponse clear = Get(QStringLiteral("/media/live/27/manifest.mpd?cid=27"));
    EXPECT_EQ(sealed.Body.count("value=\"ClearKey1.0\""), 2);
    EXPECT_FALSE(clear.Body.contains("ContentProtection"));
    EXPECT_TRUE(Get(QStringLiteral("/media/live/95/init-0.m4s")).Body.contains("encv"));
    EXPECT_FALSE(Get(QStringLiteral("/media/live/27/init-0.m4s")).Body.contains("encv"));
    const THttpResponse segment = Get(QStringLiteral("/media/live/95/seg-0-40.m4s"));
    EXPECT_TRUE(segment.Body.contains("senc"));
    // encrypted after the loop shift: the decode time still moves on
    EXPECT_EQ(DecodeTime(segment.Body), DecodeTime(Get(QStringLiteral("/media/live/27/seg-0-40.m4s")).Body));
}

TEST_F(MediaRoutesTest, OnDemandAndProtectedStreams)
{
    const THttpResponse vod = Get(QStringLiteral("/media/vod/manifest.mpd"));
    ASSERT_EQ(vod.Status, 200);
    EXPECT_TRUE(vod.Body.contains("type=\"static\""));
    EXPECT_EQ(vod.Header("Access-Control-Allow-Origin"), "*");
    const THttpResponse master = Get(QStringLiteral("/media/vod/master.m3u8"));
    ASSERT_EQ(master.Status, 200);
    EXPECT_TRUE(master.Body.contains("media_0.m3u8"));

    const THttpResponse protectedStream = Get(QStringLiteral("/media/clearkey/manifest.mpd"));
    ASSERT_EQ(protectedStream.Status, 200);
    EXPECT_EQ(protectedStream.Body.count("value=\"cenc\" cenc:default_KID=\"6c756d61-726f-2d6b-6964-2d3030303031\""), 2);
    EXPECT_EQ(protectedStream.Body.count("urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e"), 2);

    // its segments are the clear ones, encrypted, with the sample encryption
    // data in each fragment; the initialisation names the scheme and key id
    for (const char *rep : {"0", "1"}) {
        const THttpResponse init = Get(QStringLiteral("/media/clearkey/init-%1.m4s").arg(QLatin1String(rep)));
        ASSERT_EQ(init.Status, 200);
        EXPECT_TRUE(init.Body.contains(rep[0] == '0' ? "encv" : "enca"));
        EXPECT_TRUE(init.Body.contains("tenc"));
        EXPECT_TRUE(init.Body.contains(QByteArray("lumaro-kid-00001")));
        const THttpResponse clear = Get(QStringLiteral("/media/vod/seg-%1-3.m4s").arg(QLatin1String(rep)));
        const THttpResponse sealed = Get(QStringLiteral("/media/clearkey/seg-%1-3.m4s").arg(QLatin1String(rep)));
        ASSERT_EQ(sealed.Status, 200);
        EXPECT_FALSE(clear.Body.contains("senc"));
        EXPECT_TRUE(sealed.Body.contains("senc"));
        EXPECT_TRUE(sealed.Body.contains("saio"));
        EXPECT_NE(sealed.Body.right(1000), clear.Body.right(1000));
        EXPECT_EQ(sealed.Body.size() > clear.Body.size(), true);
    }

    // the generator's marks and other folders are not served
    EXPECT_EQ(Get(QStringLiteral("/media/clearkey/key.txt")).Status, 404);
    EXPECT_EQ(Get(QStringLiteral("/media/vod/.complete-5")).Status, 404);
    EXPECT_EQ(Get(QStringLiteral("/media/vod/..%2Fclearkey%2Fkey.txt")).Status, 404);
}

TEST_F(MediaRoutesTest, LicenceServiceAnswersClearKeyAndRecordsTheDevice)
{
    const QByteArray kid = QByteArray("lumaro-kid-00001").toBase64(QByteArray::Base64UrlEncoding |
                                                                       QByteArray::OmitTrailingEquals);
    const THttpResponse r = Post(QStringLiteral("/lspWV?deviceId=dev-1"),
                                 "{\"kids\":[\"" + kid + "\"],\"type\":\"temporary\"}");
    ASSERT_EQ(r.Status, 200);
    const QJsonArray keys = QJsonDocument::fromJson(r.Body).object().value(QStringLiteral("keys")).toArray();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0].toObject().value(QStringLiteral("kid")).toString().toLatin1(), kid);
    EXPECT_EQ(QByteArray::fromBase64(keys[0].toObject().value(QStringLiteral("k")).toString().toLatin1(),
                                     QByteArray::Base64UrlEncoding),
              QByteArray("lumaro-key-00001"));

    // a Widevine-style binary request and one without a device id are still recorded
    Post(QStringLiteral("/lspWV?deviceId=dev-2"), QByteArray("\x08\x04", 2));
    Post(QStringLiteral("/lspWV"), "{}");
    EXPECT_EQ(HeadEnd().State<THeadEndMediaState>().DeviceIds(),
              (QStringList{QStringLiteral("dev-1"), QStringLiteral("dev-2"), QString()}));
    EXPECT_EQ(Get(QStringLiteral("/_control/licence")).Body, "dev-1\ndev-2\n");
    EXPECT_EQ(HeadEnd().RequestCount("licence"), 3);
}

} // namespace

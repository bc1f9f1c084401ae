// The sandbox middleware on the wire: the generated guide (size of a day,
// both rights variants, the same bytes on every request), the middleware
// headers it insists on, the replay offer and the recordings bookkeeping.

#include "headend/DemoGuide.h"
#include "headend/MiddlewareRoutes.h"
#include "services/HttpClient.h"
#include "services/Quenta.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Resets the middleware state before each test, so recordings added by one test are not seen by
// the next.
class MiddlewareRoutesTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        HeadEnd().State<TMiddlewareState>().Reset();
    }
    static QString Url(const QString &APath) { return HeadEnd().BaseUrl() + APath; }
};

TEST_F(MiddlewareRoutesTest, GuideDocumentsAreRealisticAndStable)
{
    // useVuzavuRiEpg=1 asks for the variant with usage rights. Fetching the same query twice must
    // give identical bytes, so the guide is generated deterministically.
    const THttpResponse with = HttpClient().Get(Url(QStringLiteral("/uepg-nodb/index.xml?channelid=27&useVuzavuRiEpg=1&days=14")));
    ASSERT_EQ(200, with.Status);
    EXPECT_EQ(with.Body, HttpClient().Get(Url(QStringLiteral("/uepg-nodb/index.xml?channelid=27&useVuzavuRiEpg=1&days=14"))).Body);
    const int shows = static_cast<int>(with.Body.count("<show "));
    // 14 days at 28 to 45 shows a day bounds the count between 392 and 630.
    EXPECT_GE(shows, 14 * 28);
    EXPECT_LE(shows, 14 * 45);
    EXPECT_TRUE(with.Body.contains("timeshift=\"true\""));
    // Both rights strings must occur, so the document mixes shows that can be recorded with shows
    // that cannot.
    EXPECT_TRUE(with.Body.contains("usage-rights=\"1100001000000000\""));
    EXPECT_TRUE(with.Body.contains("usage-rights=\"1100000000000000\""));
    EXPECT_TRUE(with.Body.contains("T20:15:00"));
    EXPECT_TRUE(with.Body.contains("<imageurl>" + HeadEnd().BaseUrl().toUtf8() + "/pictures/27/"));

    const THttpResponse plain = HttpClient().Get(Url(QStringLiteral("/uepg-nodb/index.xml?channelid=27&days=2")));
    EXPECT_FALSE(plain.Body.contains("usage-rights"));
    EXPECT_TRUE(plain.Body.contains("gnId="));
    // Without the flag the rights attributes disappear, and two days stay under 100 shows (at most
    // 2 × 45 = 90 by the bounds above).
    EXPECT_LT(plain.Body.count("<show "), 100);

    // The client reads every programme of the document.
    int read = 0;
    // The client's parser counts each show it delivers. Feeding the whole body and calling Finish
    // must yield exactly as many shows as the raw "<show " count, with no parse failure, and the
    // timeshift flag read as 1.
    TGuideReader reader(27, [&](TGuideShow &) { ++read; });
    reader.AddData(with.Body);
    reader.Finish();
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(shows, read);
    EXPECT_EQ(1, reader.Timeshift());
}

TEST_F(MiddlewareRoutesTest, ApiRoutesInsistOnTheMiddlewareHeaders)
{
    const QStringList gets = {QStringLiteral("/api/hbbtvApplications/27"), QStringLiteral("/api/recordedchannels")};
    for (const QString &path : gets) {
        // Each API route must answer 401 without MiddlewareHeaders and 200 with them.
        EXPECT_EQ(401, HttpClient().Get(Url(path)).Status) << path.toStdString();
        EXPECT_EQ(200, HttpClient().Get(Url(path), MiddlewareHeaders()).Status) << path.toStdString();
    }
    const QList<QPair<QString, QString>> form = {{QStringLiteral("streamingProtocol"), QStringLiteral("HTTP_LIVE_STREAMING")},
                                                 {QStringLiteral("accessType"), QStringLiteral("TORVIX")}};
    EXPECT_EQ(401, HttpClient().PostForm(Url(QStringLiteral("/api/recordings/user/u1/list")), form).Status);
    EXPECT_EQ(200, HttpClient().PostForm(Url(QStringLiteral("/api/recordings/user/u1/list")), form, MiddlewareHeaders()).Status);
    // With the headers but without the form fields, the list route answers 400 instead of 200.
    EXPECT_EQ(400, HttpClient().PostForm(Url(QStringLiteral("/api/recordings/user/u1/list")), {}, MiddlewareHeaders()).Status);
}

TEST_F(MiddlewareRoutesTest, RecordingsRefuseWhatCannotBeRecorded)
{
    const QList<QPair<QString, QString>> common = {{QStringLiteral("streamingProtocol"), QStringLiteral("HTTP_LIVE_STREAMING")},
                                                   {QStringLiteral("accessType"), QStringLiteral("TORVIX")}};
    // Posts a recording request for one show on channel 27. The start is sent in UTC as
    // yyyyMMdd-HHmmss, so the route must match it against a show's start to the second.
    const auto add = [&](const TDemoShow &AShow) {
        auto fields = common;
        fields.append({QStringLiteral("recordChannelId"), QStringLiteral("27")});
        fields.append({QStringLiteral("recordProgramStartTime"),
                       AShow.Start.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"))});
        return HttpClient().PostForm(Url(QStringLiteral("/api/recordings/user/u2/add")), fields, MiddlewareHeaders());
    };
    // Takes a generated day two days ahead. The assertions below need at least one recordable and
    // one locked show in it.
    const std::vector<TDemoShow> day = DemoDay(*FindDemoChannel(27), QDate::currentDate().addDays(2));
    const auto recordable = std::find_if(day.begin(), day.end(), [](const TDemoShow &s) { return s.Recordable; });
    const auto locked = std::find_if(day.begin(), day.end(), [](const TDemoShow &s) { return !s.Recordable; });
    ASSERT_NE(day.end(), recordable);
    ASSERT_NE(day.end(), locked);

    EXPECT_EQ(200, add(*recordable).Status);
    // Adding the same show again gives 409, and a show without recording rights gives 403.
    EXPECT_EQ(409, add(*recordable).Status) << "already scheduled";
    EXPECT_EQ(403, add(*locked).Status);
    TDemoShow nowhere = *recordable;
    // Moving the start by a minute matches no show's start, so the route answers 404.
    nowhere.Start = nowhere.Start.addSecs(60);
    const THttpResponse unknown = add(nowhere);
    EXPECT_EQ(404, unknown.Status);
    const QJsonObject reply = QJsonDocument::fromJson(unknown.Body).object();
    EXPECT_EQ(1, reply.value(QStringLiteral("recordings")).toArray().size()) << "the list comes with every answer";
    // Every answer carries the current list and the remaining budget: 600 minutes minus what is
    // booked, for example 555 after a 45-minute show.
    EXPECT_EQ(600 - recordable->DurationMinutes(), reply.value(QStringLiteral("availableDurationMinutes")).toInt());
    EXPECT_EQ(1u, HeadEnd().State<TMiddlewareState>().Recordings(QStringLiteral("u2")).size());
}

} // namespace

// The replay offer: requests and their reading against the sandbox head-end,
// filtering and the result limit, Refresh against a filter-only wake-up, a
// loader that survives bad replies, and a view destroyed with a delivery
// still queued.

#include "support/TestSupport.h"
#include "headend/MiddlewareRoutes.h"
#include "services/Catchup.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Runs the replay code against a sandbox head-end and checks the requests it sends, the items it
// parses, filtering, Refresh, recovery from bad replies and a view destroyed mid-delivery. The
// CatchupConcurrency fixture loads channel and programme replies into the middleware state before
// each case. Open then creates a TCatchupView and waits until its OnResponse handler has raised
// FResponses, and NextResponse waits for one more delivery after that. The CatchupParse tests call
// ParseCatchupShows and ParseCatchupChannels directly on JSON text, and Show builds one programme
// object for those replies.
QByteArray Show(int AChannel, const char *ATitle, const char *ASubtitle, const char *AStart = "2026-01-01T21:00:00+01:00",
                bool AWithImage = true)
{
    QByteArray o = "{\"channelId\":" + QByteArray::number(AChannel) + ",\"title\":{\"content\":\"" + ATitle
                   + "\"},\"subtitle\":{\"content\":\"" + ASubtitle
                   + "\"},\"description\":{\"content\":\"Beschreibung\"},\"start\":\"" + AStart
                   + "\",\"end\":\"2026-01-01T21:30:00Z\",\"recordingData\":{\"streamUrl\":\"http://replay/"
                   + QByteArray::number(AChannel) + "\"}";
    if (AWithImage)
        o += ",\"imageUrl\":\"http://img\"";
    return o + "}";
}

// The replay channel list has ids 7 and 12 only, so a programme on any other id gets no channel
// name or logo.
const QByteArray TwoChannels = R"([{"id":7,"name":"Sieben","channelLogo":"http://logo/7"},{"id":12,"name":"Zwölf","channelLogo":"http://logo/12"}])";

// Every case runs the loader thread; the sanitizer job runs suites with this
// name under ThreadSanitizer.
class CatchupConcurrency : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        Mw().Reset();
        Mw().SetReplayChannelsReply(TwoChannels);
        // Four programmes: one on 7 whose start carries an offset, one on 99, which is not a
        // replay channel, one on 12 without imageUrl, and one on 12 whose start has no zone.
        Mw().SetReplayShowsReply("[" + Show(7, "Tatort", "Der Fall") + "," + Show(99, "Krimi", "Niemandes")
                                 + "," + Show(12, "Ohne Bild", "x", "2026-01-01T20:00:00Z", false) + ","
                                 + Show(12, "Nachrichten", "Abend", "2026-01-01T20:00:00") + "]");
    }
    static TMiddlewareState &Mw() { return HeadEnd().State<TMiddlewareState>(); }

    // Creates a view and waits for its first delivery.
    std::unique_ptr<TCatchupView> Open()
    {
        auto view = std::make_unique<TCatchupView>();
        view->OnResponse = [this](void *) { ++FResponses; };
        EXPECT_TRUE(WaitFor([&] { return FResponses > 0; }));
        return view;
    }
    // The count is taken before waiting, so only a delivery after this call counts; the result is
    // false if none arrives within WaitFor's limit.
    bool NextResponse()
    {
        const int before = FResponses;
        return WaitFor([&] { return FResponses > before; });
    }
    // Counts deliveries to views made by Open; a test that opens several views resets it to zero
    // first.
    int FResponses = 0;
};

TEST_F(CatchupConcurrency, ReadsTheProgrammesOfTheReplayChannels)
{
    auto view = Open();
    const TMiddlewareRequest sent = Mw().Requests("mw.replay.shows").back();
    // The target lists the channel ids from the channels reply, comma-separated in reply order.
    EXPECT_EQ("/api/recordedchannels/7,12/shows/startts/1/endts/2582908987990", sent.Target);
    EXPECT_EQ("streamingProtocol=DASH&accessType=TORVIX", sent.Body);
    EXPECT_TRUE(sent.HeadersOk);
    EXPECT_TRUE(Mw().Requests("mw.replay.channels").back().HeadersOk);

    // Of the four programmes in the reply, the one without imageUrl is dropped, which leaves
    // three.
    ASSERT_EQ(3, view->Count()) << "the programme without picture is left out";
    const TReplayItem *first = view->Item(0);
    EXPECT_EQ(QStringLiteral("Tatort"), first->Topic);
    EXPECT_EQ(QStringLiteral("Der Fall"), first->Title);
    EXPECT_EQ(QStringLiteral("Sieben"), first->Channel);
    EXPECT_EQ(QStringLiteral("http://logo/7"), first->Logo);
    EXPECT_EQ(QStringLiteral("http://replay/7"), first->url_video);
    EXPECT_EQ(7, first->channel_num);
    EXPECT_TRUE(first->eventID.isEmpty());
    // The first start of 21:00 at +01:00 is 20:00 universal time, and its end of 21:30Z gives 90
    // minutes.
    const TDateTime utc2000 = EncodeDate(2026, 1, 1) + EncodeTime(20, 0, 0, 0);
    EXPECT_NEAR(utc2000, first->TimeStamp, 1e-9) << "an offset is applied";
    EXPECT_NEAR(90 * OneMinute, first->Duration, 1e-9);

    // Items keep reply order, so index 1 is the programme on channel 99.
    EXPECT_TRUE(view->Item(1)->Channel.isEmpty()) << "channel 99 is not a replay channel";
    EXPECT_TRUE(view->Item(1)->Logo.isEmpty());
    EXPECT_NEAR(utc2000, view->Item(2)->TimeStamp, 1e-9) << "no zone: universal time";
    EXPECT_EQ(QStringLiteral("Zwölf"), view->Item(2)->Channel);
}

TEST_F(CatchupConcurrency, AFilterWakeUpSendsNoRequestButRefreshDoes)
{
    auto view = Open();
    ASSERT_EQ(1, HeadEnd().RequestCount("mw.replay.shows"));
    // The upper-case text still finds "Tatort", so matching ignores case; limit 0 returns the
    // single match.
    view->Query(QStringLiteral("TATORT"), 0);
    ASSERT_TRUE(NextResponse());
    ASSERT_EQ(1, view->Count());
    EXPECT_EQ(QStringLiteral("Tatort"), view->Item(0)->Topic);
    // Every description contains "Beschreibung", so all three match and the limit of 2 cuts the
    // result.
    view->Query(QStringLiteral("beschreibung"), 2);
    ASSERT_TRUE(NextResponse());
    EXPECT_EQ(2, view->Count()) << "the limit is a limit";
    // Query filters what was already loaded and sends no new programme request.
    EXPECT_EQ(1, HeadEnd().RequestCount("mw.replay.shows"));

    // The shown items stay readable until the next delivery replaces them.
    const TReplayItem *shown = view->Item(0);
    Mw().SetReplayShowsReply("[" + Show(7, "Neu", "") + "]");
    view->Refresh();
    // Right after Refresh the old delivery is still held, so the pointer taken earlier still reads
    // the old title.
    EXPECT_EQ(QStringLiteral("Tatort"), shown->Topic);
    ASSERT_TRUE(NextResponse());
    EXPECT_EQ(2, HeadEnd().RequestCount("mw.replay.shows"));
    EXPECT_EQ(1, HeadEnd().RequestCount("mw.replay.channels")) << "channels are read once";
    ASSERT_EQ(1, view->Count());
    EXPECT_EQ(QStringLiteral("Neu"), view->Item(0)->Topic);
}

TEST_F(CatchupConcurrency, ALoaderMeetingBadRepliesDeliversWhatItHasAndTriesAgain)
{
    struct TCase {
        const char *Name;
        const char *Route;
        THeadEndFault Fault;
        QByteArray ShowsReply;
    };
    // Drop and Malformed are the two fault kinds applied to a route below; rows with an empty
    // route use an unchanged route with a bad reply body.
    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    THeadEndFault broken;
    broken.Body = THeadEndFault::TBody::Malformed;
    const TCase cases[] = {
        {"programmes dropped", "mw.replay.shows", drop, QByteArray()},
        {"programmes not json", "mw.replay.shows", broken, QByteArray()},
        {"programmes not an array", "", THeadEndFault(), R"({"shows":[]})"},
        {"members missing", "", THeadEndFault(), R"([{"channelId":7},{"title":"flat"}])"},
        {"numbers out of range", "", THeadEndFault(),
         "[" + Show(7, "a", "b").replace("\"2026-01-01T21:00:00+01:00\"", "9223372077580172000") + ","
             + Show(7, "a", "b").replace("\"channelId\":7", "\"channelId\":4294967297") + "]"},
        {"channels dropped", "mw.replay.channels", drop, QByteArray()},
        {"channels not an array", "mw.replay.channels", broken, QByteArray()},
    };
    for (const TCase &c : cases) {
        // SetUp runs again for each row to reset the middleware state and restore the default
        // replies before the row's fault or reply is applied.
        SetUp();
        if (*c.Route)
            HeadEnd().SetFault(c.Route, c.Fault);
        // The working programme reply is kept here, because a row's own reply overwrites it and
        // the recovery step needs it back.
        const QByteArray good = Mw().ReplayShowsOverride();
        if (!c.ShowsReply.isEmpty())
            Mw().SetReplayShowsReply(c.ShowsReply);
        // Reset so that Open waits for this row's view, not for a count left from the last row.
        FResponses = 0;
        auto view = Open();
        // Every bad reply still ends in a delivery, with no items.
        EXPECT_EQ(0, view->Count()) << c.Name;

        HeadEnd().ClearFaults();
        Mw().SetReplayShowsReply(good);
        // After faults are cleared and the good reply restored, one Refresh on the same view must
        // bring back all three items.
        view->Refresh();
        ASSERT_TRUE(NextResponse()) << c.Name;
        EXPECT_EQ(3, view->Count()) << c.Name;
    }
}

TEST_F(CatchupConcurrency, DestroyingTheViewDropsAQueuedDelivery)
{
    int responses = 0;
    {
        // The view lives only in this block, so it is destroyed while its delivery is still
        // queued.
        TCatchupView view;
        view.OnResponse = [&](void *) { ++responses; };
        // No event loop runs here, so the delivery waits in the queue.
        for (int i = 0; i < 500 && view.Loader()->Deliveries() == 0; ++i)
            QThread::msleep(10);
        ASSERT_EQ(1, view.Loader()->Deliveries());
    }
    // Whatever the loader queued for the view is handled now: the view is
    // gone, so nothing may reach its handler.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(0, responses);
}

TEST(CatchupParse, StartAndEndAreUniversalTimes)
{
    // Berlin skips 02:00-03:00 on 31 March 2024; a text without a zone is
    // universal time and must not depend on that.
    TZone zone("Europe/Berlin");
    // Zone-less texts are read as universal time even at Berlin's skipped and repeated hours. For
    // example, 20:15 at -0130 is 21:45 universal, .500 adds 500 ms, and a bare date is midnight.
    const struct {
        const char *Start;
        TDateTime Universal;
    } cases[] = {
        {"2024-03-31T02:30:00", EncodeDate(2024, 3, 31) + EncodeTime(2, 30, 0, 0)},
        {"2024-10-27T02:30:00", EncodeDate(2024, 10, 27) + EncodeTime(2, 30, 0, 0)},
        {"2024-03-31T02:30:00Z", EncodeDate(2024, 3, 31) + EncodeTime(2, 30, 0, 0)},
        {"2024-03-31T04:30:00+02:00", EncodeDate(2024, 3, 31) + EncodeTime(2, 30, 0, 0)},
        {"2024-06-01T20:15:00.500", EncodeDate(2024, 6, 1) + EncodeTime(20, 15, 0, 500)},
        {"2024-06-01T20:15:00-0130", EncodeDate(2024, 6, 1) + EncodeTime(21, 45, 0, 0)},
        {"2024-06-01", EncodeDate(2024, 6, 1)},
    };
    for (const auto &c : cases) {
        const QByteArray reply = QByteArray("[{\"recordingData\":{\"streamUrl\":\"u\"},\"description\":{\"content\":\"d\"},"
                                            "\"title\":{\"content\":\"t\"},\"subtitle\":{\"content\":\"s\"},"
                                            "\"imageUrl\":\"i\",\"channelId\":7,\"start\":\"")
                                 + c.Start + "\",\"end\":\"2024-12-31T00:00:00Z\"}]";
        std::vector<TReplayItemPtr> items;
        // An empty channel list is passed, and the programme is still parsed.
        ASSERT_TRUE(ParseCatchupShows(reply, {}, items)) << c.Start;
        ASSERT_EQ(items.size(), 1u) << c.Start;
        // The results may differ by up to a hundredth of a second.
        EXPECT_NEAR(items[0]->TimeStamp, c.Universal, OneSecond / 100) << c.Start;
    }
}

TEST(CatchupParse, ChannelsNeedOnlyTheirId)
{
    // The shows are asked for by id: a channel without name or logo is
    // still asked for, and its shows carry empty texts.
    std::vector<TCatchupChannel> channels;
    ASSERT_TRUE(ParseCatchupChannels(R"([{"id":7,"name":"Sieben","channelLogo":"http://logo/7"},{"id":8},)"
                                     R"({"id":9,"name":null,"channelLogo":5},{"name":"ohne id"},{"id":"10"},42])",
                                     channels));
    // The entries without an id, with the string id "10", and the bare number 42 are skipped,
    // which leaves ids 7, 8 and 9.
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(CatchupChannelIdList(channels), QStringLiteral("7,8,9"));
    EXPECT_EQ(channels[0].name, QStringLiteral("Sieben"));
    for (size_t i = 1; i < channels.size(); ++i) {
        EXPECT_TRUE(channels[i].name.isEmpty());
        EXPECT_TRUE(channels[i].Logo.isEmpty());
    }
    std::vector<TReplayItemPtr> items;
    // A programme on channel 8 keeps its channel number even though the channel has no name.
    ASSERT_TRUE(ParseCatchupShows("[" + Show(8, "Ohne Namen", "x") + "]", channels, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->channel_num, 8);
    EXPECT_TRUE(items[0]->Channel.isEmpty());
}

TEST(CatchupParse, ReplayItemAssign)
{
    TReplayItem a;
    a.Channel = QStringLiteral("c");
    a.Topic = QStringLiteral("t");
    a.Picture = QStringLiteral("p");
    a.Logo = QStringLiteral("l");
    a.TimeStamp = 5;
    a.channel_num = 3;
    TReplayItem b;
    b.Assign(&a);
    EXPECT_EQ(QStringLiteral("c"), b.Channel);
    EXPECT_EQ(QStringLiteral("p"), b.Picture);
    EXPECT_EQ(3, b.channel_num);
    // Assign with nullptr resets every field to its default: empty texts, TimeStamp 0 and
    // channel_num -1.
    b.Assign(nullptr);
    EXPECT_TRUE(b.Channel.isEmpty());
    EXPECT_TRUE(b.Logo.isEmpty());
    EXPECT_EQ(0, b.TimeStamp);
    EXPECT_EQ(-1, b.channel_num);
}

} // namespace

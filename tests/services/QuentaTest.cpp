// The middleware client: the guide reader on its own (fed in pieces, fields,
// event numbers), guide passes against the sandbox head-end (download limit,
// completion, replay flags, faults per channel) and the HbbTV lookup.

#include "support/TestSupport.h"
#include "core/Globals.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "headend/DemoLineup.h"
#include "headend/MiddlewareRoutes.h"
#include "platform/Platform.h"
#include "services/Quenta.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QStringList>

namespace {

// A guide document for AChannel with AShows hourly programmes from today
// 06:00. ATimeshift: the attribute's value, or nullptr for none.
QByteArray GuideDoc(int64_t AChannel, const char *ATimeshift, int AShows, int AFirstEntry = 100)
{
    // Today's date is used so the generated shows fall on the day the tests run; the tests that
    // look events up rebuild the same date from QDate::currentDate().
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<uepg><channel id=\"" + QByteArray::number(AChannel) + "\"";
    if (ATimeshift)
        xml += QByteArray(" timeshift=\"") + ATimeshift + "\"";
    xml += ">";
    // Show i runs from hour 6+i to hour 7+i, zero-padded to two digits, so i=0 gives 06:00 to
    // 07:00 and i=3 gives 09:00 to 10:00, all with a +01:00 offset.
    for (int i = 0; i < AShows; ++i) {
        const int h = 6 + i;
        // Each show gets the entry number AFirstEntry+i with the suffix -3 as ext_ref, and the
        // title "Show i"; the tests count and compare shows by these titles.
        xml += QStringLiteral("<show ext_ref=\"%1-3\" usage-rights=\"0000001000000000\" recFileId=\"rf%1\" gnId=\"gn%1\">"
                              "<title>Show %2</title><description>Long text %2</description>"
                              "<short-description>Short %2</short-description><imageurl>http://pic/%2.png</imageurl>"
                              "<start>%3T%4:00:00+01:00</start><end>%3T%5:00:00+01:00</end></show>")
                   .arg(AFirstEntry + i)
                   .arg(i)
                   .arg(day)
                   .arg(h, 2, 10, QLatin1Char('0'))
                   .arg(h + 1, 2, 10, QLatin1Char('0'))
                   .toUtf8();
    }
    xml += "</channel></uepg>\n";
    return xml;
}

// Collects what one reader run produced: each show as "title|start", then the reader's own
// Timeshift and Failed values read after Finish; the -1 default is always overwritten.
struct TReadShows {
    QStringList Titles;
    int Timeshift = -1;
    bool Failed = false;
};

// Feeds AXml in slices of APiece bytes, the last one shorter, so 10 bytes in pieces of 3 arrive as
// 3, 3, 3 and 1; Finish comes only after the last slice.
TReadShows ReadInPieces(const QByteArray &AXml, int64_t AChannel, int APiece)
{
    TReadShows r;
    // The callback captures r by reference and appends one entry per show the reader reports.
    TGuideReader reader(AChannel, [&](TGuideShow &AShow) { r.Titles << AShow.Title + QLatin1Char('|') + AShow.Start; });
    for (int i = 0; i < AXml.size(); i += APiece)
        reader.AddData(AXml.constData() + i, static_cast<size_t>(std::min<qsizetype>(APiece, AXml.size() - i)));
    reader.Finish();
    r.Timeshift = reader.Timeshift();
    r.Failed = reader.Failed();
    return r;
}

TEST(GuideReader, GivesTheSameShowsWhateverPiecesTheReplyArrivesIn)
{
    const QByteArray xml = GuideDoc(27, "true", 6);
    // Reading the whole document in a single piece gives the reference list that every other piece
    // size must match.
    const TReadShows whole = ReadInPieces(xml, 27, static_cast<int>(xml.size()));
    ASSERT_EQ(6, whole.Titles.size());
    EXPECT_EQ(QStringLiteral("Show 0|") + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral("T06:00:00+01:00"),
              whole.Titles.first());
    // Sizes down to one byte split tags, attribute values and text across AddData calls, so the
    // reader has to carry partial input from one call to the next.
    for (int piece : {1, 2, 7, 64, 1000}) {
        const TReadShows r = ReadInPieces(xml, 27, piece);
        EXPECT_EQ(whole.Titles, r.Titles) << "pieces of " << piece;
        // The attribute value "true" reads as 1.
        EXPECT_EQ(1, r.Timeshift);
        EXPECT_FALSE(r.Failed);
    }
}

TEST(GuideReader, TakesOnlyShowsOfTheRequestedChannelAtAnyDepth)
{
    // Channel 5's show and its timeshift must be ignored; channel 50 sits inside a group; show A
    // has two titles; one show is nested under a note element; show B's title holds a child
    // element.
    const QByteArray xml =
        "<root><channel id=\"5\" timeshift=\"true\"><show><title>other</title></show></channel>"
        "<group><channel id=\"50\"><show><title>A</title><title>second title</title></show>"
        "<note><show><title>nested too deep</title></show></note>"
        "<show><title>B <b>bold</b> tail</title></show></channel></group></root>";
    const TReadShows r = ReadInPieces(xml, 50, 3);
    // Only the first title of a show counts, a show below a non-show child of the channel is
    // skipped, text of child elements inside the title is joined in, and a show with no start
    // leaves the part after the bar empty.
    EXPECT_EQ((QStringList{QStringLiteral("A|"), QStringLiteral("B bold tail|")}), r.Titles);
    EXPECT_EQ(0, r.Timeshift) << "no attribute counts as no time-shift";
    EXPECT_FALSE(r.Failed);
    // A channel with no element in the document gives -1, unlike the 0 for an element that lacks
    // the attribute.
    EXPECT_EQ(-1, ReadInPieces(xml, 7, 100).Timeshift) << "no element for the channel";
}

TEST(GuideReader, BrokenXmlKeepsTheShowsReadBeforeIt)
{
    QByteArray xml = GuideDoc(27, "true", 4);
    // Cuts the document at the "<show" that follows the text "Show 2", so shows 0 to 2 stay whole
    // and the fourth is replaced by an unfinished one.
    xml.truncate(xml.indexOf("<show", xml.indexOf("Show 2")) - 0);  // ends inside the fourth show
    xml += "<show><title>cut</ti";
    const TReadShows cut = ReadInPieces(xml, 27, 5);
    EXPECT_EQ(3, cut.Titles.size());
    EXPECT_TRUE(cut.Failed);

    // With every closing tag misspelled, no show is ever closed, so none is reported even though
    // their titles were read; a show is only delivered once its element ends.
    const TReadShows garbage = ReadInPieces(GuideDoc(27, "true", 2).replace("</show>", "</shw>"), 27, 9);
    EXPECT_TRUE(garbage.Failed);
    EXPECT_TRUE(garbage.Titles.isEmpty());
}

TEST(GuideReader, EventNumberFromStartSecondsAndEntryNumber)
{
    const TDateTime start = EncodeDate(2030, 1, 1) + EncodeTime(0, 0, 0, 0);  // 1893456000 s after 1970
    // For this start the low 16 bits are 1893456000 & 0xFFFF = 55424, so "12345-7" must give
    // (55424 << 16) | 12345.
    const uint32_t low = 1893456000u & 0xFFFF;
    struct TCase {
        const char *ExtRef;
        uint32_t Entry;
    } cases[] = {{"12345-7", 12345}, {"12345", 0},     {"abc-1", 0}, {"70000-1", 4464}, {"", 0},
                 {"0012-3", 12},     {"-4", 0},        {"1-2-3", 1}, {"12a-1", 0}};
    // The entry is the number before the first dash; "70000-1" keeps only its low 16 bits (70000 -
    // 65536 = 4464); text with no dash, an empty text, a leading dash or a non-digit before the
    // dash gives 0; leading zeros are dropped.
    for (const TCase &c : cases)
        EXPECT_EQ((low << 16) | c.Entry, GuideEventID(start, QString::fromLatin1(c.ExtRef))) << c.ExtRef;
}

TEST(GuideReader, GuideTimesReadAsTheGeneralIsoReaderReadsThem)
{
    // Covers no zone, Z, positive and negative offsets, fractional seconds, a date alone, a
    // leading space, a leap day and a time without seconds; FillGuideEvent must agree with
    // ParseIsoDateTime on every one.
    const char *texts[] = {"2026-12-12T20:15:00", "2026-12-12T20:15:00Z", "2026-12-12T20:15:00+01:00",
                           "2026-03-29T02:30:00-05:30", "2026-12-12T20:15:00.5Z", "2026-12-12", " 2026-12-12T20:15:00",
                           "2024-02-29T23:59:59", "2026-12-12T20:15"};
    for (const char *text : texts) {
        TGuideShow show;
        show.Start = QString::fromLatin1(text);
        show.End = show.Start;
        TEPGClass e;
        FillGuideEvent(1, show, e);
        EXPECT_EQ(ParseIsoDateTime(show.Start), e.Time()) << text;
    }
    // Month 13, 29 February of a non-leap year and a non-digit in the year must throw
    // EConvertError, and FillGuideEvent must let that exception out rather than store an event.
    for (const char *bad : {"2026-13-12T20:15:00", "2023-02-29T10:00:00", "20x6-12-12T20:15:00"}) {
        TGuideShow show;
        show.Start = QString::fromLatin1(bad);
        TEPGClass e;
        EXPECT_THROW(ParseIsoDateTime(show.Start), EConvertError) << bad;
        EXPECT_THROW(FillGuideEvent(1, show, e), EConvertError) << bad;
    }
}

// ---------------------------------------------------------------------------

class QuentaTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        // The channel list and the EPG buffer are globals shared by every test, and the sandbox's
        // middleware state keeps replies and faults, so each test starts from all three emptied.
        THeadEndSuite::SetUp();
        Mw().Reset();
        EPGBuffer()->ClearBuffer();
        ChannelList().Clear();
    }
    void TearDown() override
    {
        // Emptied again so suites that run later do not find this suite's channels or events.
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
    }

    // The sandbox head-end's state object for the middleware routes, where tests set guide
    // documents, per-channel faults and HbbTV replies and read the recorded requests.
    static TMiddlewareState &Mw() { return HeadEnd().State<TMiddlewareState>(); }

    // Channels are named "Kanal <id>"; the radio flag decides whether a pass downloads a guide for
    // the channel, and the replay flag gives the value a pass is expected to overwrite.
    static void AddChannel(int64_t AId, bool ARadio = false, bool AReplay = false)
    {
        TBaseChannel *c = ChannelList().Add();
        c->SetID(AId);
        c->SetName(QStringLiteral("Kanal %1").arg(AId));
        c->SetRadio(ARadio);
        c->SetReplay(AReplay);
    }

    static bool ReplayFlag(int64_t AId)
    {
        // An id that is not in the channel list reads as false.
        const int i = ChannelList().IndexOf(AId);
        return i >= 0 && ChannelList()[i]->Replay();
    }

    static int Events(int64_t AChannel)
    {
        int n = 0;
        // A search record with only the channel set returns every event the buffer holds for that
        // channel.
        TEPGSearchRec sr;
        sr.ChannelID = AChannel;
        TEPGList list;
        EPGBuffer()->Search(sr, list);
        n = list.size();
        return n;
    }

    // Runs one pass and waits for its completion.
    static int RunPass(TQuenta &AClient)
    {
        int completions = 0;
        // The handler counts completions in a local variable, so the wait below needs both a
        // completion and the client no longer updating.
        AClient.SetOnComplete([&](TQuenta *) { ++completions; });
        AClient.Update();
        EXPECT_TRUE(WaitFor([&] { return completions > 0 && !AClient.IsUpdating(); }, 20000));
        // The handler is removed before returning because it holds a reference to the local
        // counter; a later completion would otherwise write into a finished stack frame.
        AClient.SetOnComplete(nullptr);
        return completions;
    }
};

// The passes run the dispatcher and download threads; the sanitizer job runs
// suites with this name under ThreadSanitizer.
using QuentaConcurrency = QuentaTest;

TEST_F(QuentaTest, StoresEveryFieldOfAShow)
{
    TQuenta client;
    const QDate today = QDate::currentDate();
    // The start carries Z and the end +02:00, and both offsets are ignored, as the next assertions
    // show.
    const QByteArray xml = "<uepg><channel id=\"42\" timeshift=\"true\"><show ext_ref=\"12345-7\" usage-rights=\"0000001000000000\" "
                           "recFileId=\"rf-1\" gnId=\"gn-1\"><title>Tatort</title><description>Lang</description>"
                           "<short-description>Kurz</short-description><imageurl>http://x/p.png</imageurl><start>"
                           + today.toString(Qt::ISODate).toUtf8() + "T20:15:00Z</start><end>" + today.toString(Qt::ISODate).toUtf8()
                           + "T21:45:00+02:00</end></show></channel></uepg>";
    client.ParseChannelEPG(42, xml);
    const TDateTime start = EncodeDate(today.year(), today.month(), today.day()) + EncodeTime(20, 15, 0, 0);
    // The lookup is made one minute after the start, so it finds the event that runs at that
    // moment.
    TEPGClass *e = EPGBuffer()->At(42, start + OneMinute);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(QStringLiteral("Tatort"), e->Title());
    EXPECT_EQ(QStringLiteral("Lang"), e->Description());
    EXPECT_EQ(QStringLiteral("Kurz"), e->Event());
    EXPECT_EQ(QStringLiteral("http://x/p.png"), e->Picture());
    EXPECT_NEAR(start, e->Time(), 1e-9) << "times are taken as written";
    // 21:45 minus 20:15 gives 90 minutes only because the +02:00 on the end is not applied.
    EXPECT_NEAR(90 * OneMinute, e->Duration(), 1e-9);
    EXPECT_EQ(QStringLiteral("0000001000000000"), e->UsageRights());
    EXPECT_EQ(QStringLiteral("0000001000000000"), e->Rights());
    // With this rights value the event counts as recordable; Rights returns the same text as
    // UsageRights.
    EXPECT_TRUE(e->CanRecord());
    EXPECT_EQ(QStringLiteral("12345-7"), e->ExtRef());
    EXPECT_EQ(QStringLiteral("rf-1"), e->RecFileId());
    EXPECT_EQ(QStringLiteral("gn-1"), e->GnID());
    // The low 16 bits of the start's seconds since 1970 (the written time
    // taken as universal time) above those of the entry number 12345.
    const qint64 seconds = QDateTime(today, QTime(20, 15), Qt::UTC).toSecsSinceEpoch();
    // The written 20:15 is converted as universal time, so the identifier does not depend on the
    // zone the machine runs in.
    EXPECT_EQ((static_cast<uint32_t>(seconds & 0xFFFF) << 16) | 12345u, e->EventID());
    // Channel 42's timeshift="true" puts it in the client's replay list.
    EXPECT_EQ(QList<int>{42}, client.Replay());
}

TEST_F(QuentaTest, AReplyWithoutTheChannelLeavesItWithoutEvents)
{
    TQuenta client;
    client.ParseChannelEPG(27, GuideDoc(27, "true", 5));
    ASSERT_EQ(5, Events(27));
    // A reply with no element for the channel still removes the five events stored before.
    client.ParseChannelEPG(27, "<html><body>502 Bad Gateway</body></html>");
    EXPECT_EQ(0, Events(27));
    EXPECT_EQ(QList<int>{27}, client.Replay()) << "no channel element: the replay entry stays";
}

TEST_F(QuentaTest, SameSecondAndSameLowEntryBitsShareOneEvent)
{
    TQuenta client;
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    // Entry numbers 1 and 65537 share their low 16 bits (65537 & 0xFFFF = 1) and both shows start
    // in the same second, so both get the same event identifier.
    const QByteArray xml = QStringLiteral("<uepg><channel id=\"9\">"
                                          "<show ext_ref=\"1-1\"><title>First</title><start>%1T10:00:00</start><end>%1T11:00:00</end></show>"
                                          "<show ext_ref=\"65537-1\"><title>Later</title><start>%1T10:00:00</start><end>%1T11:00:00</end></show>"
                                          "</channel></uepg>")
                               .arg(day)
                               .toUtf8();
    client.ParseChannelEPG(9, xml);
    ASSERT_EQ(1, Events(9));
    TEPGClass *e = EPGBuffer()->At(9, EncodeDate(QDate::currentDate().year(), QDate::currentDate().month(),
                                                 QDate::currentDate().day()) + EncodeTime(10, 30, 0, 0));
    ASSERT_NE(nullptr, e);
    // The later show with that identifier replaces the earlier one instead of adding a second
    // event.
    EXPECT_EQ(QStringLiteral("Later"), e->Title());
}

TEST_F(QuentaTest, DaysBelowOneStoreOneAndTheAddressFollowsTheVariant)
{
    TQuenta client;
    // Fourteen days when nothing is set; zero and negative values are raised to one.
    EXPECT_EQ(14, client.Days());
    for (int days : {0, -3}) {
        client.SetDays(days);
        EXPECT_EQ(1, client.Days()) << days;
    }
    // The useVuzavuRiEpg=1 parameter is present by default and is left out once it is switched
    // off, while days follows SetDays.
    EXPECT_TRUE(client.GuideUrl(27).endsWith(QStringLiteral("/uepg-nodb/index.xml?channelid=27&useVuzavuRiEpg=1&days=1")));
    client.SetUseVuzavuRIEPG(false);
    client.SetDays(7);
    EXPECT_TRUE(client.GuideUrl(27).endsWith(QStringLiteral("/uepg-nodb/index.xml?channelid=27&days=7")));
}

TEST_F(QuentaConcurrency, NeverMoreThanFiveDownloadsAndOneCompletionAfterTheLast)
{
    const auto &demo = DemoChannels();
    // Twelve guide channels plus one radio channel, which must get neither a request nor events.
    for (int i = 0; i < 12; ++i)
        AddChannel(demo[static_cast<size_t>(i)].Id);
    AddChannel(demo[12].Id, true);  // radio: no guide
    THeadEndFault slow;
    // A 120 ms delay on every guide request keeps downloads open long enough to overlap, so
    // MaxConcurrent measures how many run at once.
    slow.LatencyMs = 120;
    HeadEnd().SetFault("mw.epg", slow);

    QStringList trace;
    QMutex traceLock;
    // The hook can be called from the dispatcher and download threads, so every access to the
    // trace goes through the mutex.
    Platform::SetDebugOutputHook([&](const QString &ALine) {
        QMutexLocker lock(&traceLock);
        trace << ALine;
    });
    TQuenta client;
    int completions = 0;
    bool updatingInCompletion = true;
    int requestsAtCompletion = 0;
    // The completion checks its sender, that it runs on the UI thread, that the client is no
    // longer updating inside it, and how many requests had been made by then.
    client.SetOnComplete([&](TQuenta *ASender) {
        EXPECT_EQ(&client, ASender);
        EXPECT_TRUE(UiThread::IsUiThread());
        ++completions;
        updatingInCompletion = client.IsUpdating();
        requestsAtCompletion = HeadEnd().RequestCount("mw.epg");
    });
    client.Update();
    EXPECT_TRUE(client.IsUpdating());
    // This second call must not start a second pass; the request count staying at 12 shows that it
    // was ignored.
    client.Update();  // ignored: a pass is running
    ASSERT_TRUE(WaitFor([&] { return completions > 0; }, 30000));
    // A second completion could only come from a download still running.
    ASSERT_TRUE(WaitFor([&] { return client.ThreadCount() == 0 && client.DownloadCount() == 0; }));
    // Runs any completion that was queued to this thread in the meantime, so a second one would
    // show up in the count.
    QCoreApplication::processEvents();
    // The hook is removed before trace and its mutex go out of scope.
    Platform::SetDebugOutputHook(nullptr);

    EXPECT_EQ(1, completions);
    EXPECT_FALSE(updatingInCompletion);
    EXPECT_FALSE(client.IsUpdating());
    // All twelve downloads had been requested before the completion ran.
    EXPECT_EQ(12, requestsAtCompletion);
    EXPECT_EQ(12, HeadEnd().RequestCount("mw.epg"));
    EXPECT_LE(HeadEnd().MaxConcurrent("mw.epg"), 5);
    // At least two requests overlapped and never more than five were open at once.
    EXPECT_GE(HeadEnd().MaxConcurrent("mw.epg"), 2);
    EXPECT_EQ(0, client.ThreadCount());
    for (int i = 0; i < 12; ++i)
        EXPECT_GT(Events(demo[static_cast<size_t>(i)].Id), 0) << demo[static_cast<size_t>(i)].Name.toStdString();
    EXPECT_EQ(0, Events(demo[12].Id));
    QMutexLocker lock(&traceLock);
    EXPECT_TRUE(trace.contains(QStringLiteral("Download EPG for %1").arg(demo[0].Id)));
    // Each guide channel writes exactly one debug line, and the radio channel writes none.
    EXPECT_EQ(12, trace.filter(QStringLiteral("Download EPG for ")).size());
}

TEST_F(QuentaConcurrency, MaxDownloadsOfOneStillFinishesThePass)
{
    for (int id : {1, 2, 3})
        AddChannel(id);
    TQuenta client;
    // A limit of zero is raised to one, and the pass still completes once with its downloads run
    // one after another.
    client.SetMaxDownloads(0);
    EXPECT_EQ(1, client.MaxDownloads());
    EXPECT_EQ(1, RunPass(client));
    EXPECT_EQ(1, HeadEnd().MaxConcurrent("mw.epg"));
}

TEST_F(QuentaConcurrency, APassWithoutDownloadsEnds)
{
    // A list holding only a radio channel gives nothing to download, yet the pass completes once;
    // an empty channel list does the same.
    AddChannel(5, true);
    TQuenta client;
    EXPECT_EQ(1, RunPass(client));
    EXPECT_EQ(0, HeadEnd().RequestCount("mw.epg"));
    ChannelList().Clear();
    EXPECT_EQ(1, RunPass(client));
}

TEST_F(QuentaConcurrency, ReplayFlagsFollowTheTimeshiftAttributeAfterCompletion)
{
    struct TCase {
        int64_t Channel;
        const char *Timeshift;   // nullptr: attribute absent
        bool WithChannel;        // false: the document lacks the channel's element
        bool ReplayBefore;       // flag in the channel list before the pass
        bool Expected;
    } cases[] = {
        {101, "true", true, false, true},
        {102, "false", true, true, false},
        {103, nullptr, true, true, false},
        {104, "TRUE", true, true, false},
        {105, "true", false, false, true},   // in the replay list from an earlier pass
        {106, "true", false, true, false},   // never in the replay list
    };
    TQuenta client;
    // These two parses put 105 and 102 in the replay list before the pass, so the expected flags
    // show whether the pass keeps or replaces an earlier entry.
    client.ParseChannelEPG(105, GuideDoc(105, "true", 1));
    client.ParseChannelEPG(102, GuideDoc(102, "true", 1));
    for (const TCase &c : cases) {
        AddChannel(c.Channel, false, c.ReplayBefore);
        // A document for channel 999 stands for a reply that lacks the channel's element.
        Mw().SetGuideDocument(c.Channel, c.WithChannel ? GuideDoc(c.Channel, c.Timeshift, 2) : GuideDoc(999, "true", 2));
    }
    // 102 loses its entry because of "false", 103 and 104 get no flag because the attribute is
    // absent or "TRUE" is not matched, 105 keeps its earlier entry, and 106's flag is cleared
    // because it was never in the list.
    EXPECT_EQ(1, RunPass(client));
    for (const TCase &c : cases)
        EXPECT_EQ(c.Expected, ReplayFlag(c.Channel)) << c.Channel;
}

TEST_F(QuentaConcurrency, FaultsOfOneChannel)
{
    // A transfer that fails or answers with an error status keeps the
    // channel as it was (even when half the body had arrived); a complete
    // reply that is not XML empties it, broken XML keeps what was read.
    // Only a whole document counts as a success.
    struct TCase {
        const char *Name;
        THeadEndFault Fault;
        QByteArray Body;
        int Expected;
        int Failed;
    };
    THeadEndFault errorStatus;
    errorStatus.Status = 500;
    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    THeadEndFault truncated;
    truncated.Body = THeadEndFault::TBody::Truncated;
    // Entry numbers start at 500, so the new events differ from the ones parsed from 100, and a
    // count of 3 or 6 means the old events were replaced, not merged.
    QByteArray broken = GuideDoc(27, "true", 6, 500);
    // The cut falls inside the fourth show's title, so shows 0 to 2 are complete before the
    // garbage.
    broken.truncate(broken.indexOf("Show 3"));
    broken += "<<<";
    const TCase cases[] = {
        {"error page", errorStatus, "<html><body>Internal Server Error</body></html>", 4, 1},
        {"empty body", THeadEndFault(), QByteArray(" "), 0, 1},
        {"dropped connection", drop, GuideDoc(27, "true", 6, 500), 4, 1},
        {"truncated body", truncated, GuideDoc(27, "true", 6, 500), 4, 1},
        {"broken xml", THeadEndFault(), broken, 3, 1},
        {"whole guide", THeadEndFault(), GuideDoc(27, "true", 6, 500), 6, 0},
    };
    AddChannel(27);
    for (const TCase &c : cases) {
        // A fresh client for each case keeps FailedCount from adding up over the cases.
        TQuenta client;
        client.ParseChannelEPG(27, GuideDoc(27, "true", 4));
        ASSERT_EQ(4, Events(27));
        Mw().SetGuideDocument(27, c.Body);
        // Clears the previous case's fault; a fault is set only when the case asks for a status or
        // a changed body.
        HeadEnd().ClearFaults();
        if (c.Fault.Status || c.Fault.Body != THeadEndFault::TBody::Normal)
            HeadEnd().SetFault("mw.epg", c.Fault);
        // Stays -1 until the completion runs, which lets the wait tell that the pass has finished.
        int failedInCompletion = -1;
        client.SetOnComplete([&](TQuenta *ASender) { failedInCompletion = ASender->FailedCount(); });
        client.Update();
        ASSERT_TRUE(WaitFor([&] { return failedInCompletion >= 0 && !client.IsUpdating(); }, 20000)) << c.Name;
        EXPECT_EQ(c.Expected, Events(27)) << c.Name;
        EXPECT_EQ(c.Failed, failedInCompletion) << c.Name;
        EXPECT_EQ(c.Failed, client.FailedCount()) << c.Name;
    }
}

// A pass over twelve channels of which a share meets the sandbox's faults:
// it completes exactly once, the failed channels keep the guide they had,
// the others get the new one, and the pass reports how many failed, in its
// progress as in its completion.
TEST_F(QuentaConcurrency, FaultyChannelsKeepTheirGuideAndAreCounted)
{
    using TBody = THeadEndFault::TBody;
    struct TCase {
        THeadEndFault Fault;
        bool Fails;
    } cases[] = {
        {{}, false},
        {{250, 0, TBody::Normal, -1}, false},   // slow, but whole
        {{0, 503, TBody::Normal, -1}, true},
        {{0, 502, TBody::Normal, -1}, true},
        {{0, 0, TBody::Truncated, -1}, true},
        {{0, 0, TBody::Drop, -1}, true},
        {{120, 0, TBody::Truncated, -1}, true},
        {{}, false},
        {{0, 0, TBody::Drop, -1}, true},
        {{}, false},
        {{80, 0, TBody::Normal, -1}, false},
        {{}, false},
    };
    const auto &demo = DemoChannels();
    TQuenta client;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int64_t id = demo[i].Id;
        AddChannel(id);
        // Each channel starts with four events titled "Show 0" to "Show 3", so a failed channel
        // can be recognised by that count and first title.
        client.ParseChannelEPG(id, GuideDoc(id, "true", 4));
        ASSERT_EQ(4, Events(id));
        // Only channels with a real fault get one, so the others are served normally.
        if (cases[i].Fault.LatencyMs || cases[i].Fault.Status || cases[i].Fault.Body != TBody::Normal)
            Mw().SetGuideFault(id, cases[i].Fault);
    }
    const int expectedFailed = 6;

    struct TProgress {
        int Done, Total, Failed;
        bool OnUiThread;
        int CompletionsBefore;
    };
    std::vector<TProgress> progress;
    int completions = 0;
    int failedInCompletion = -1;
    // Progress is recorded with the thread it ran on and the number of completions seen so far.
    client.SetOnProgress([&](TQuenta *, int ADone, int ATotal, int AFailed) {
        progress.push_back({ADone, ATotal, AFailed, UiThread::IsUiThread(), completions});
    });
    client.SetOnComplete([&](TQuenta *ASender) {
        ++completions;
        failedInCompletion = ASender->FailedCount();
    });
    client.Update();
    ASSERT_TRUE(WaitFor([&] { return completions > 0; }, 30000));
    // Every download has ended, so no further completion can come; the
    // events queued meanwhile are run before counting.
    ASSERT_TRUE(WaitFor([&] { return client.ThreadCount() == 0 && client.DownloadCount() == 0; }));
    QCoreApplication::processEvents();

    EXPECT_EQ(1, completions);
    EXPECT_EQ(expectedFailed, failedInCompletion);
    EXPECT_EQ(expectedFailed, client.FailedCount());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int64_t id = demo[i].Id;
        TEPGSearchRec sr;
        sr.ChannelID = id;
        TEPGList events;
        EPGBuffer()->Search(sr, events);
        ASSERT_FALSE(events.isEmpty()) << id;
        // A failed channel keeps exactly its four seeded events, while a successful one ends up
        // with more than four from the head-end's document.
        if (cases[i].Fails) {
            EXPECT_EQ(4, events.size()) << id;
            EXPECT_EQ(QStringLiteral("Show 0"), events.first()->Title()) << id;
        } else {
            EXPECT_GT(events.size(), 4) << id;
        }
    }
    ASSERT_FALSE(progress.empty());
    // Every report runs on the UI thread with a total of 12 and comes before the completion; the
    // done and failed counts never go down, and the last report shows 12 done and 6 failed.
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_TRUE(progress[i].OnUiThread);
        EXPECT_EQ(12, progress[i].Total);
        EXPECT_EQ(0, progress[i].CompletionsBefore) << "progress comes before the completion";
        if (i > 0) {
            EXPECT_GE(progress[i].Done, progress[i - 1].Done);
            EXPECT_GE(progress[i].Failed, progress[i - 1].Failed);
        }
    }
    EXPECT_EQ(12, progress.back().Done);
    EXPECT_EQ(expectedFailed, progress.back().Failed);
    EXPECT_LE(HeadEnd().MaxConcurrent("mw.epg"), 5);

    // The next pass with the faults gone counts none.
    Mw().Reset();
    EXPECT_EQ(1, RunPass(client));
    EXPECT_EQ(0, client.FailedCount());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_GT(Events(demo[i].Id), 4) << demo[i].Id;
}

TEST_F(QuentaConcurrency, DestroyingDuringAPassWaitsAndRunsNoCompletion)
{
    for (int id = 1; id <= 8; ++id)
        AddChannel(id);
    THeadEndFault slow;
    // A 200 ms delay keeps downloads open when the client is destroyed after the first three
    // requests.
    slow.LatencyMs = 200;
    HeadEnd().SetFault("mw.epg", slow);
    int completions = 0;
    {
        TQuenta client;
        client.SetOnComplete([&](TQuenta *) { ++completions; });
        client.Update();
        ASSERT_TRUE(WaitFor([] { return HeadEnd().RequestCount("mw.epg") >= 3; }));
    }
    // The destructor has waited for every download; a completion they had
    // handed to this thread would run now.
    QCoreApplication::processEvents();
    EXPECT_EQ(0, completions);
    // Fewer than eight requests means that destroying the client also stopped the downloads that
    // had not started yet.
    EXPECT_LT(HeadEnd().RequestCount("mw.epg"), 8);
}

TEST_F(QuentaTest, HbbTVApplicationWithTheLowestPriorityBelow555)
{
    struct TCase {
        const char *Name;
        const char *Reply;
        bool Result;
        const char *Url;
    } cases[] = {
        {"lowest wins", R"([{"channelKey":"c42","hbbtvApplications":[{"priority":10,"url":"u10","triplet":"t10"},{"priority":3,"url":"u3","triplet":"t3"}]}])", true, "u3"},
        {"first of equals", R"([{"channelKey":"c42","hbbtvApplications":[{"priority":7,"url":"first","triplet":"t"},{"priority":7,"url":"second","triplet":"t"}]}])", true, "first"},
        {"555 never", R"([{"channelKey":"c42","hbbtvApplications":[{"priority":555,"url":"u","triplet":"t"}]}])", false, ""},
        {"other channel", R"([{"channelKey":"c420","hbbtvApplications":[{"priority":1,"url":"u","triplet":"t"}]}])", false, ""},
        {"not an array", R"({"channelKey":"c42"})", false, ""},
        {"no list", R"([{"channelKey":"c42"}])", false, ""},
        {"chosen one without url", R"([{"channelKey":"c42","hbbtvApplications":[{"priority":9,"url":"u9","triplet":"t9"},{"priority":2,"triplet":"t2"}]}])", false, "u9"},
        {"not json", "<html>", false, ""},
        {"priority beyond 32 bits", R"([{"channelKey":"c42","hbbtvApplications":[{"priority":-2147486400,"url":"u","triplet":"t"},{"priority":4.5,"url":"half","triplet":"t"}]}])", false, ""},
    };
    TQuenta client;
    for (const TCase &c : cases) {
        Mw().SetHbbTVReply(42, c.Reply);
        // Both outputs start as "stale", so the cases show that url is written on every call:
        // empty on most failures, and "u9" when the chosen application has no url.
        QString url = QStringLiteral("stale"), triplet = QStringLiteral("stale");
        EXPECT_EQ(c.Result, client.GetHbbTV(42, url, triplet)) << c.Name;
        EXPECT_EQ(QString::fromLatin1(c.Url), url) << c.Name;
    }
    // The last HbbTV request carried the headers the sandbox checks for.
    EXPECT_TRUE(Mw().Requests("mw.hbbtv").back().HeadersOk);

    // The sandbox's own list points at its red-button application.
    QString url, triplet;
    // Channel 27 has no reply set by the test, so the sandbox's own list answers.
    ASSERT_TRUE(client.GetHbbTV(27, url, triplet));
    EXPECT_EQ(HeadEnd().BaseUrl() + QStringLiteral("/hbbtv/apps/redbutton/index.xhtml"), url);
    EXPECT_EQ(QStringLiteral("1.1019.10302"), triplet);

    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    HeadEnd().SetFault("mw.hbbtv", drop);
    // A dropped connection gives false and leaves url empty.
    EXPECT_FALSE(client.GetHbbTV(27, url, triplet));
    EXPECT_TRUE(url.isEmpty());
}

TEST_F(QuentaTest, StreamLinksPostTheProtocolForm)
{
    TQuenta client;
    // true asks for DASH and false for HLS; each call posts a form with the protocol and the fixed
    // access type, and the sandbox records the body and content type.
    const std::optional<QString> dash = client.GetStreamLinks(true);
    ASSERT_TRUE(dash.has_value());
    EXPECT_TRUE(dash->contains(QStringLiteral("manifest.mpd")));
    const TMiddlewareRequest sent = Mw().Requests("mw.streamlinks").back();
    EXPECT_EQ("protocol=dash&accessType=TORVIX_INTERNET", sent.Body);
    EXPECT_EQ("application/x-www-form-urlencoded; charset=UTF-8", sent.ContentType);
    EXPECT_TRUE(sent.HeadersOk);
    ASSERT_TRUE(client.GetStreamLinks(false).has_value());
    EXPECT_EQ("protocol=hls&accessType=TORVIX_INTERNET", Mw().Requests("mw.streamlinks").back().Body);

    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    HeadEnd().SetFault("mw.streamlinks", drop);
    // A dropped connection gives an empty optional instead of a link list.
    EXPECT_FALSE(client.GetStreamLinks(true).has_value());
}

} // namespace

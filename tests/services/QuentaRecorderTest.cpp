// Network recordings: the reply reader's partial-parse rules and time
// conversion, and the requests against the sandbox head-end (form, user id,
// quota, transport failure). The zone is fixed per test where times matter.

#include "support/TestSupport.h"
#include "headend/DemoGuide.h"
#include "headend/MiddlewareRoutes.h"
#include "services/QuentaRecorder.h"

#include <QDate>
#include <ctime>

namespace {

// Builds one recording object with times in milliseconds. AWithData leaves out recordingData.
// AWithTitle leaves out title, which sits after durationMinutes and before subtitle.
QByteArray Item(int AId, const char *AStatus, bool AWithData = true, bool AWithTitle = true)
{
    QByteArray o = "{\"id\":" + QByteArray::number(AId) + ",\"creationTime\":999,\"status\":\"" + AStatus
                   + "\",\"userId\":\"u\",\"channelId\":27,\"gracenoteId\":\"gn\",\"programStartTime\":1700000000000,"
                     "\"programEndTime\":1700003600000,\"durationMinutes\":60,";
    if (AWithTitle)
        o += "\"title\":\"T" + QByteArray::number(AId) + "\",";
    o += "\"subtitle\":\"S\",\"description\":\"D\",\"usageRights\":\"0000001000000000\",";
    if (AWithData)
        o += "\"recordingData\":{\"playAllowed\":true,\"avsPinRequired\":false,\"streamUrl\":\"http://s\",\"useDRM\":true},";
    o += "\"expirationTime\":1800000000000,\"imageUrl\":\"http://i\",\"epgExtRefId\":\"1-1\",\"fastForwardAllowed\":true}";
    return o;
}

// The quota in this reply is 600 for the account, 120 used and 480 available.
QByteArray Reply(const QList<QByteArray> &AItems)
{
    return "{\"accountDurationMinutes\":600,\"usedDurationMinutes\":120,\"availableDurationMinutes\":480,\"recordings\":["
           + AItems.join(',') + "]}";
}

TEST(QuentaRecorderParse, StatusMustBeExactlyAvailableAndRecordingDataIsOptional)
{
    TQuentaRecorder rec;
    int completes = 0;
    rec.OnComplete = [&](TQuentaRecorder *) { ++completes; };
    // Only the exact text "AVAILABLE" counts, so lower case and a trailing space do not. Item 4
    // has no recordingData and is still read in full.
    EXPECT_EQ(TRecordingsParse::Complete,
              rec.ParseRecordings(Reply({Item(1, "AVAILABLE"), Item(2, "available"), Item(3, "AVAILABLE "),
                                         Item(4, "SCHEDULED", false)})));
    ASSERT_EQ(4, rec.Count());
    EXPECT_TRUE(rec[0]->Available);
    EXPECT_FALSE(rec[1]->Available);
    EXPECT_FALSE(rec[2]->Available);
    EXPECT_FALSE(rec[3]->Available);
    EXPECT_EQ(QStringLiteral("http://s"), rec[0]->recordingData.streamUrl);
    EXPECT_TRUE(rec[0]->recordingData.useDRM);
    EXPECT_TRUE(rec[3]->recordingData.streamUrl.isEmpty());
    EXPECT_FALSE(rec[3]->recordingData.playAllowed);
    EXPECT_EQ(QStringLiteral("1-1"), rec[3]->epgExtRefId) << "the parse went on after the missing object";
    EXPECT_EQ(QStringLiteral("gn"), rec[0]->gracenodeId);
    EXPECT_EQ(600, rec.AccountDurationMinutes());
    EXPECT_EQ(120, rec.UsedDurationMinutes());
    EXPECT_EQ(480, rec.AvailableDurationMinutes());
    EXPECT_EQ(1, completes);
}

TEST(QuentaRecorderParse, AMissingMemberStopsTheParseAndKeepsWhatCameBefore)
{
    TQuentaRecorder rec;
    int completes = 0;
    rec.OnComplete = [&](TQuentaRecorder *) { ++completes; };
    // Item 2 has no title, so parsing stops inside it. Item 1 is kept whole, item 2 keeps only its
    // members before title, and item 3 is never read.
    EXPECT_EQ(TRecordingsParse::Partial,
              rec.ParseRecordings(Reply({Item(1, "AVAILABLE"), Item(2, "AVAILABLE", true, false), Item(3, "AVAILABLE")})));
    ASSERT_EQ(2, rec.Count());
    EXPECT_EQ(QStringLiteral("T1"), rec[0]->title);
    EXPECT_EQ(2, rec[1]->id);
    EXPECT_EQ(60, rec[1]->durationMinutes) << "members before the title are read";
    EXPECT_TRUE(rec[1]->subtitle.isEmpty()) << "members after it are not";
    EXPECT_EQ(1, completes);
}

TEST(QuentaRecorderParse, RepliesOfTheWrongKind)
{
    struct TCase {
        const char *Name;
        QByteArray Reply;
        TRecordingsParse Expected;
        bool Completes;
        int Account;   // quota after the reply
    } cases[] = {
        {"not json", "<html>Gateway Timeout</html>", TRecordingsParse::NotJson, true, 700},
        {"array", "[1,2]", TRecordingsParse::NotAnObject, false, 700},
        // JSON that is a bare value is JSON all the same, only no object.
        {"null", "null", TRecordingsParse::NotAnObject, false, 700},
        {"number", " 42 ", TRecordingsParse::NotAnObject, false, 700},
        {"string", "\"busy\"", TRecordingsParse::NotAnObject, false, 700},
        {"empty", "", TRecordingsParse::NotJson, true, 700},
        {"two values", "1 2", TRecordingsParse::NotJson, true, 700},
        {"cut off", "{\"recordings\":[", TRecordingsParse::NotJson, true, 700},
        {"no quota", "{\"recordings\":[]}", TRecordingsParse::Partial, true, 700},
        {"no recordings", "{\"accountDurationMinutes\":90,\"usedDurationMinutes\":0,\"availableDurationMinutes\":90}",
         TRecordingsParse::Partial, true, 90},
        {"quota as text", "{\"accountDurationMinutes\":\"90\"}", TRecordingsParse::Partial, true, 700},
    };
    for (const TCase &c : cases) {
        TQuentaRecorder rec;
        // Changing the account value to 700 lets a kept quota be told apart from the 600 in Reply.
        rec.ParseRecordings(Reply({Item(1, "AVAILABLE")}).replace("\"accountDurationMinutes\":600", "\"accountDurationMinutes\":700"));
        ASSERT_EQ(1, rec.Count());
        int completes = 0;
        rec.OnComplete = [&](TQuentaRecorder *) { ++completes; };
        EXPECT_EQ(c.Expected, rec.ParseRecordings(c.Reply)) << c.Name;
        EXPECT_EQ(0, rec.Count()) << c.Name;
        EXPECT_EQ(c.Completes ? 1 : 0, completes) << c.Name;
        EXPECT_EQ(c.Account, rec.AccountDurationMinutes()) << c.Name;
    }
}

TEST(QuentaRecorderParse, MillisecondsBecomeLocalTimeInWholeSeconds)
{
    // In POSIX zone notation, "EET-2" puts local time 2 hours ahead of UTC.
    TZone zone("EET-2");
    const TDateTime epochLocal = 25569.0 + 2 * OneHour;
    EXPECT_NEAR(epochLocal, TQuentaRecorder::RecordingTimeToLocal(0), 1e-9);
    // Milliseconds are truncated: 999 ms falls in the same second as 0, and 1000 ms is one second
    // later.
    EXPECT_NEAR(epochLocal, TQuentaRecorder::RecordingTimeToLocal(999), 1e-9);
    EXPECT_NEAR(epochLocal + OneSecond, TQuentaRecorder::RecordingTimeToLocal(1000), 1e-9);
    // The local time is formatted as it stands, with no zone conversion.
    EXPECT_EQ(QStringLiteral("20240331-013000"),
              TQuentaRecorder::FormatRecordTime(EncodeDate(2024, 3, 31) + EncodeTime(1, 30, 0, 0)));
}

// ---------------------------------------------------------------------------

class QuentaRecorderTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        Mw().Reset();
    }
    static TMiddlewareState &Mw() { return HeadEnd().State<TMiddlewareState>(); }

    // A recordable programme of tomorrow on channel 27 no longer than AMax.
    static TDemoShow Recordable(int AMinMinutes, int AMaxMinutes)
    {
        // Returns the first recordable show of tomorrow on channel 27 whose duration lies within
        // the range. ADD_FAILURE does not stop the test, so callers then go on with a default
        // show.
        for (const TDemoShow &s : DemoDay(*FindDemoChannel(27), QDate::currentDate().addDays(1)))
            if (s.Recordable && s.DurationMinutes() >= AMinMinutes && s.DurationMinutes() <= AMaxMinutes)
                return s;
        ADD_FAILURE() << "no such programme";
        return TDemoShow();
    }
    static TDateTime Local(const QDateTime &AValue) { return DateTimeFromQt(AValue); }
};

TEST_F(QuentaRecorderTest, TheSameUserIdTwiceSendsOneListRequest)
{
    TQuentaRecorder rec;
    int completes = 0;
    rec.OnComplete = [&](TQuentaRecorder *ASender) {
        EXPECT_EQ(&rec, ASender);
        ++completes;
    };
    rec.SetUserId(QStringLiteral("0123456789abcdef0123456789abcdef"));
    rec.SetUserId(QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Setting the same id again sends no second list request and does not call OnComplete again.
    EXPECT_EQ(1, HeadEnd().RequestCount("mw.recordings.list"));
    EXPECT_EQ(1, completes);
    const TMiddlewareRequest sent = Mw().Requests("mw.recordings.list").back();
    EXPECT_EQ("/api/recordings/user/0123456789abcdef0123456789abcdef/list", sent.Target);
    EXPECT_EQ("streamingProtocol=HTTP_LIVE_STREAMING&accessType=TORVIX", sent.Body);
    EXPECT_EQ("application/x-www-form-urlencoded; charset=UTF-8", sent.ContentType);
    EXPECT_TRUE(sent.HeadersOk);
    EXPECT_EQ(600, rec.AccountDurationMinutes());
    // A user without a set quota gets a 600-minute account with all of it available.
    EXPECT_EQ(600, rec.AvailableDurationMinutes());
}

TEST_F(QuentaRecorderTest, AddAndDeleteKeepTheQuota)
{
    TQuentaRecorder rec;
    rec.SetUserId(QStringLiteral("quota-user"));
    Mw().SetQuota(QStringLiteral("quota-user"), 100);
    // The show is 30 to 90 minutes within a 100-minute quota. For a 60-minute show, 60 are used
    // and 40 remain, so the longer show below needs at least 41 minutes.
    const TDemoShow show = Recordable(30, 90);
    ASSERT_TRUE(rec.AddRecording(27, Local(show.Start)));
    ASSERT_EQ(1, rec.Count());
    EXPECT_EQ(show.DurationMinutes(), rec.UsedDurationMinutes());
    EXPECT_EQ(100 - show.DurationMinutes(), rec.AvailableDurationMinutes());
    EXPECT_FALSE(rec[0]->Available) << "tomorrow's programme is scheduled, not finished";
    EXPECT_EQ(show.Title, rec[0]->title);
    EXPECT_NEAR(Local(show.Start), rec[0]->programStartTime, OneSecond);

    // Over the quota: the middleware refuses and answers with the list as it is.
    const TDemoShow longer = Recordable(100 - show.DurationMinutes() + 1, 1000);
    // The middleware answers, so AddRecording succeeds, but the list and the quota stay as they
    // were.
    EXPECT_TRUE(rec.AddRecording(27, Local(longer.Start)));
    EXPECT_EQ(1, rec.Count());
    EXPECT_EQ(100 - show.DurationMinutes(), rec.AvailableDurationMinutes());

    ASSERT_TRUE(rec.DeleteRecording(rec[0]->id));
    EXPECT_EQ(0, rec.Count());
    EXPECT_EQ(100, rec.AvailableDurationMinutes());
    EXPECT_TRUE(Mw().Requests("mw.recordings.delete").back().Target.find("/quota-user/delete/") != std::string::npos);
}

TEST_F(QuentaRecorderTest, StartTimeIsSentInUniversalTime)
{
    TZone zone("EET-2");
    TQuentaRecorder rec;
    rec.SetUserId(QStringLiteral("tz-user"));
    const QDate day = QDate::currentDate().addDays(1);
    // Local 20:15 in a zone 2 hours ahead is 18:15 UTC, which is what the body must carry. The
    // date stays the same because no midnight is crossed.
    const TDateTime start = EncodeDate(day.year(), day.month(), day.day()) + EncodeTime(20, 15, 0, 0);
    rec.AddRecording(27, start);
    const TMiddlewareRequest sent = Mw().Requests("mw.recordings.add").back();
    EXPECT_EQ("/api/recordings/user/tz-user/add", sent.Target);
    EXPECT_EQ(QStringLiteral("streamingProtocol=HTTP_LIVE_STREAMING&accessType=TORVIX&recordChannelId=27&"
                             "recordProgramStartTime=%1-181500")
                  .arg(day.toString(QStringLiteral("yyyyMMdd")))
                  .toStdString(),
              sent.Body);
}

TEST_F(QuentaRecorderTest, ATransportFailureReachesTheCallerAndKeepsTheList)
{
    TQuentaRecorder rec;
    rec.ParseRecordings(Reply({Item(1, "AVAILABLE")}));
    // SetUserId fetches the head-end's empty list, which replaces the parsed one. The parse that
    // follows brings back one recording with 480 minutes available.
    rec.SetUserId(QStringLiteral("someone"));  // an empty list from the head-end
    ASSERT_EQ(0, rec.Count());
    rec.ParseRecordings(Reply({Item(1, "AVAILABLE")}));
    int completes = 0;
    rec.OnComplete = [&](TQuentaRecorder *) { ++completes; };
    THeadEndFault drop;
    drop.Body = THeadEndFault::TBody::Drop;
    HeadEnd().SetFault("mw.recordings.list", drop);
    // With the reply dropped, Update fails, while the list, the quota and OnComplete stay
    // untouched.
    EXPECT_FALSE(rec.Update());
    EXPECT_EQ(1, rec.Count());
    EXPECT_EQ(480, rec.AvailableDurationMinutes());
    EXPECT_EQ(0, completes);

    HeadEnd().ClearFaults();
    Mw().SetRecordingsReply("[]");
    // An array reply is JSON but not an object. As in the parse cases, the list is emptied and
    // OnComplete is not called.
    EXPECT_FALSE(rec.Update()) << "JSON that is not an object";
    EXPECT_EQ(0, rec.Count());
    EXPECT_EQ(0, completes);
}

} // namespace

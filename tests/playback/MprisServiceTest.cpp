/*
 * Runs TMprisService against a private dbus-daemon started once per suite, with two bus
 * connections per test: one for the service and one for the client. TScriptedWindow plays the
 * video window through IMprisTarget and records each control it receives. TPropertiesLog collects
 * PropertiesChanged signals. The service and the client share this thread, so every call is made
 * asynchronously and the event loop is pumped until the reply arrives.
 */
#include "playback/MprisService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// As in the other suites, but with an adjustable timeout in milliseconds.
bool WaitFor(const std::function<bool()> &ACondition, int AMs = 5000)
{
    QDeadlineTimer deadline(AMs);
    while (!ACondition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ACondition();
}

// A video window as MPRIS sees it, scripted by the test.
class TScriptedWindow : public IMprisTarget {
public:
    // MprisState returns this as it stands, and the controls below change it. A test can therefore
    // script what the service reads and see what a bus call did.
    TMprisState State;
    int Raised = 0;
    int Nexts = 0;
    int Previouses = 0;

    TMprisState MprisState() override { return State; }
    void MprisRaise() override { ++Raised; }
    void MprisPlay() override { State.Status = TMprisState::TStatus::Playing; }
    void MprisPause() override { State.Status = TMprisState::TStatus::Paused; }
    void MprisStop() override { State.Status = TMprisState::TStatus::Stopped; }
    // Next and Previous each alter TrackKey, the way a real channel change gives a new key.
    void MprisNext() override { ++Nexts; State.TrackKey += QLatin1Char('+'); }
    void MprisPrevious() override { ++Previouses; State.TrackKey += QLatin1Char('-'); }
    void MprisSetVolume(double AVolume) override { State.Volume = AVolume; }
    void MprisSetPosition(int64_t APositionUs) override { State.PositionUs = APositionUs; }
};

// Positions are in microseconds: 600 s into a 7,200 s time-shift window, with every control
// enabled.
TMprisState LiveChannel()
{
    TMprisState state;
    state.Status = TMprisState::TStatus::Playing;
    state.Volume = 0.5;
    state.PositionUs = 600'000'000;
    state.SeekRangeUs = 7200'000'000;
    state.CanPlay = state.CanPause = state.CanSeek = true;
    state.CanGoNext = state.CanGoPrevious = true;
    state.TrackKey = QStringLiteral("channel:12");
    state.Title = QStringLiteral("Tagesschau");
    state.ChannelName = QStringLiteral("Das Erste HD");
    state.ArtUrl = QStringLiteral("https://logos.example/daserste.png");
    return state;
}

} // namespace

// What PropertiesChanged announced, one map per signal.
class TPropertiesLog : public QObject {
    Q_OBJECT
public:
    // Holds one map per received signal, in arrival order.
    QList<QVariantMap> Changes;
    // Holds the first signal argument, the interface whose properties changed.
    QStringList Interfaces;
    // Everything announced since the last call, later values winning.
    QVariantMap Take()
    {
        // QVariantMap::insert replaces an existing key, so a later signal's value overwrites an
        // earlier one.
        QVariantMap all;
        for (const QVariantMap &change : Changes)
            for (auto it = change.begin(); it != change.end(); ++it)
                all.insert(it.key(), it.value());
        // Take is called repeatedly while polling, so it must clear the log; each call then
        // returns only what is new.
        Changes.clear();
        return all;
    }
public slots:
    void Received(const QDBusMessage &AMessage)
    {
        Interfaces.append(AMessage.arguments().value(0).toString());
        // The changed-properties map arrives as a QDBusArgument and needs qdbus_cast to become a
        // QVariantMap.
        Changes.append(qdbus_cast<QVariantMap>(AMessage.arguments().value(1)));
    }
};

namespace {

// A private session bus for the suite, so tests never meet the desktop's.
class MprisServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Without the daemon, FAddress stays empty and every SetUp skips its test.
        if (daemon.isEmpty())
            return;
        FDaemon = new QProcess;
        // --print-address=1 writes the bus address to the child's stdout, and --nofork keeps the
        // daemon as this child, so kill() ends it.
        FDaemon->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!FDaemon->waitForStarted() || !FDaemon->waitForReadyRead(5000))
            return;
        // The first output line is the bus address.
        FAddress = QString::fromUtf8(FDaemon->readLine()).trimmed();
    }
    static void TearDownTestSuite()
    {
        if (FDaemon) {
            FDaemon->kill();
            FDaemon->waitForFinished();
            delete FDaemon;
            FDaemon = nullptr;
        }
    }
    void SetUp() override
    {
        if (FAddress.isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        // connectToBus returns an existing connection when the name is already in use, so each
        // test needs new names.
        static int counter = 0;
        ++counter;
        // Two separate connections make the client's calls and the signals really travel over the
        // bus.
        FServiceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(FAddress, QStringLiteral("mpris-service-%1").arg(counter)));
        FClientBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(FAddress, QStringLiteral("mpris-client-%1").arg(counter)));
        ASSERT_TRUE(FServiceBus->isConnected());
        ASSERT_TRUE(FClientBus->isConnected());
        FService = std::make_unique<TMprisService>();
        ASSERT_TRUE(FService->Register(*FServiceBus));
        FSignals = std::make_unique<TPropertiesLog>();
        // An empty sender matches any sender; the match is on object path, interface and member.
        ASSERT_TRUE(FClientBus->connect(QString(), QLatin1String(TMprisService::ObjectPath),
                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("PropertiesChanged"), FSignals.get(),
                                        SLOT(Received(QDBusMessage))));
        // The bus handles a connection's messages in order: once this call is
        // answered, the match rule for the signal above is in place, so no
        // announcement made after it can be missed.
        FClientBus->interface()->isServiceRegistered(QLatin1String(TMprisService::ServiceName));
    }
    void TearDown() override
    {
        // The log and the service go first, while the connections they used still exist.
        FSignals.reset();
        FService.reset();
        // Connections are closed by name, the same name they were opened under.
        if (FServiceBus)
            QDBusConnection::disconnectFromBus(FServiceBus->name());
        if (FClientBus)
            QDBusConnection::disconnectFromBus(FClientBus->name());
    }

    // Properties.Get answers with a variant wrapped in QDBusVariant, which is unwrapped here. An
    // error reply, or a reply with no arguments, gives an invalid QVariant.
    QVariant Property(const char *AInterface, const char *AName)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(TMprisService::ServiceName),
                                                           QLatin1String(TMprisService::ObjectPath),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << QLatin1String(AInterface) << QLatin1String(AName);
        QDBusMessage reply = CallAndPump(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    // Calls a method of the Player interface and returns the reply once it has arrived.
    QDBusMessage CallPlayer(const char *AMethod, const QVariantList &AArguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(TMprisService::ServiceName),
                                                           QLatin1String(TMprisService::ObjectPath),
                                                           QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                                           QLatin1String(AMethod));
        call.setArguments(AArguments);
        return CallAndPump(call);
    }
    // The service answers on this thread's event loop, so the call is
    // asynchronous and the loop runs until the reply is there.
    QDBusMessage CallAndPump(const QDBusMessage &ACall)
    {
        QDBusPendingCall pending = FClientBus->asyncCall(ACall, 5000);
        WaitFor([&pending] { return pending.isFinished(); });
        // If the reply is not there after 5 s, whatever the pending call holds is returned.
        return pending.reply();
    }

    // These members are static, so every test in the suite shares the daemon and its address.
    static inline QProcess *FDaemon = nullptr;
    static inline QString FAddress;
    std::unique_ptr<QDBusConnection> FServiceBus;
    std::unique_ptr<QDBusConnection> FClientBus;
    std::unique_ptr<TMprisService> FService;
    std::unique_ptr<TPropertiesLog> FSignals;
};

} // namespace

TEST_F(MprisServiceTest, IdentityAndAnEmptyPlayerWithoutAWindow)
{
    // Even with no window set, the root interface answers with its identity.
    EXPECT_EQ(Property("org.mpris.MediaPlayer2", "Identity").toString(), QStringLiteral("Lumaro Max"));
    EXPECT_EQ(Property("org.mpris.MediaPlayer2", "DesktopEntry").toString(), QStringLiteral("lumaromax"));
    EXPECT_TRUE(Property("org.mpris.MediaPlayer2", "CanRaise").toBool());
    EXPECT_EQ(Property("org.mpris.MediaPlayer2.Player", "PlaybackStatus").toString(), QStringLiteral("Stopped"));
    EXPECT_FALSE(Property("org.mpris.MediaPlayer2.Player", "CanPause").toBool());
    // Controls without a window are answered and do nothing.
    EXPECT_EQ(CallPlayer("PlayPause").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(CallPlayer("Next").type(), QDBusMessage::ReplyMessage);
}

// Each step changes the window (or calls the bus) and names what
// PropertiesChanged must carry afterwards.
TEST_F(MprisServiceTest, ChangesAreAnnouncedAsTheyHappen)
{
    TScriptedWindow window;
    window.State = LiveChannel();
    // Setting a target must announce the window's state unprompted, hence the wait for a first
    // signal.
    FService->SetTarget(&window);
    ASSERT_TRUE(WaitFor([this] { return !FSignals->Changes.isEmpty(); }));
    QVariantMap first = FSignals->Take();
    EXPECT_EQ(first.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    EXPECT_DOUBLE_EQ(first.value(QStringLiteral("Volume")).toDouble(), 0.5);
    EXPECT_TRUE(first.value(QStringLiteral("CanSeek")).toBool());
    // The first announcement concerns the Player interface.
    EXPECT_EQ(FSignals->Interfaces.value(0), QStringLiteral("org.mpris.MediaPlayer2.Player"));

    const QVariantMap metadata = qdbus_cast<QVariantMap>(Property("org.mpris.MediaPlayer2.Player", "Metadata"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Tagesschau"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Das Erste HD")});
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:artUrl")).toString(), QStringLiteral("https://logos.example/daserste.png"));
    // Because the live state gives a seek range but no duration, mpris:length must be left out.
    EXPECT_FALSE(metadata.contains(QStringLiteral("mpris:length"))) << "a live channel has no length";
    // The trackid is an object path whose text equals FService->TrackId().
    EXPECT_EQ(qdbus_cast<QDBusObjectPath>(metadata.value(QStringLiteral("mpris:trackid"))).path(), FService->TrackId());

    struct TStep {
        const char *What;
        std::function<void()> Act;
        const char *Property;
        QVariant Expected;
    };
    // Bus steps must reach the window and be announced. Window-side steps take effect only after
    // FService->Update() reads the new state.
    const TStep steps[] = {
        {"pause over the bus", [this] { CallPlayer("Pause"); }, "PlaybackStatus", QStringLiteral("Paused")},
        {"play-pause resumes", [this] { CallPlayer("PlayPause"); }, "PlaybackStatus", QStringLiteral("Playing")},
        {"the window's own volume change", [&] { window.State.Volume = 0.8; FService->Update(); }, "Volume", 0.8},
        {"seeking no longer possible", [&] { window.State.CanSeek = false; FService->Update(); }, "CanSeek", false},
        {"stop", [this] { CallPlayer("Stop"); }, "PlaybackStatus", QStringLiteral("Stopped")},
    };
    // After each action the log is polled: every Take drains it, and the latest value of the
    // step's property is kept until it equals the expected one.
    for (const TStep &step : steps) {
        step.Act();
        QVariant seen;
        WaitFor([this, &step, &seen] {
            const QVariantMap changes = FSignals->Take();
            if (changes.contains(QLatin1String(step.Property)))
                seen = changes.value(QLatin1String(step.Property));
            return seen == step.Expected;
        });
        // On timeout, `seen` holds the last value announced for the property, or an invalid
        // QVariant if none was.
        EXPECT_EQ(seen, step.Expected) << step.What << " saw " << seen.toString().toStdString();
    }
}

TEST_F(MprisServiceTest, VolumeWrittenOverTheBusIsClampedToTheWindowsRange)
{
    TScriptedWindow window;
    window.State = LiveChannel();
    FService->SetTarget(&window);
    QDBusMessage set = QDBusMessage::createMethodCall(QLatin1String(TMprisService::ServiceName),
                                                      QLatin1String(TMprisService::ObjectPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    // Set takes the interface, the property name and the value wrapped in QDBusVariant.
    set << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Volume")
        << QVariant::fromValue(QDBusVariant(1.7));
    EXPECT_EQ(CallAndPump(set).type(), QDBusMessage::ReplyMessage);
    // The 1.7 written over the bus must reach the window as 1.0.
    EXPECT_DOUBLE_EQ(window.State.Volume, 1.0);
}

TEST_F(MprisServiceTest, ChannelChangesAndTheirLimits)
{
    TScriptedWindow window;
    window.State = LiveChannel();
    FService->SetTarget(&window);
    const QString firstTrack = FService->TrackId();
    // CallPlayer pumps until the reply is in, so the window's counters are up to date when it
    // returns.
    CallPlayer("Next");
    EXPECT_EQ(window.Nexts, 1);
    EXPECT_NE(FService->TrackId(), firstTrack) << "a new channel is a new track";
    // At the end of the list the window says it cannot go on; Next is then ignored.
    window.State.CanGoNext = false;
    // Update makes the service read CanGoNext false; without it, the service would still have the
    // old state.
    FService->Update();
    CallPlayer("Next");
    // The count staying at 1 shows the second Next never reached the window.
    EXPECT_EQ(window.Nexts, 1);
    CallPlayer("Previous");
    EXPECT_EQ(window.Previouses, 1);
}

TEST_F(MprisServiceTest, SeeksStayInsideTheTimeShiftWindow)
{
    TScriptedWindow window;
    window.State = LiveChannel();   // at 600 s of a 7,200 s window
    FService->SetTarget(&window);
    // Offsets are in microseconds. +60 s gives 660 s, and -1,000 s clamps to 0. INT64_MAX and
    // INT64_MIN, which would overflow if added as they are, must clamp to the window's 7,200 s end
    // and to 0.
    struct {
        qlonglong Offset;
        int64_t Expected;
    } const cases[] = {
        {60'000'000, 660'000'000},
        {-1'000'000'000, 0},
        {INT64_MAX, 7200'000'000},
        {INT64_MIN, 0},
    };
    for (const auto &c : cases) {
        // Each case starts again at 600 s, and Update lets the service see that.
        window.State.PositionUs = 600'000'000;
        FService->Update();
        CallPlayer("Seek", {QVariant::fromValue(c.Offset)});
        EXPECT_EQ(window.State.PositionUs, c.Expected) << c.Offset;
    }
    // SetPosition for another (stale) track, or past the window, is ignored.
    window.State.PositionUs = 5;
    FService->Update();
    // A trackid other than the current one is ignored.
    CallPlayer("SetPosition", {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/lumaromax/track/999"))),
                               QVariant::fromValue(qlonglong(1'000'000))});
    EXPECT_EQ(window.State.PositionUs, 5);
    CallPlayer("SetPosition", {QVariant::fromValue(QDBusObjectPath(FService->TrackId())),
                               QVariant::fromValue(qlonglong(9000'000'000))});
    EXPECT_EQ(window.State.PositionUs, 5);
    CallPlayer("SetPosition", {QVariant::fromValue(QDBusObjectPath(FService->TrackId())),
                               QVariant::fromValue(qlonglong(1'000'000))});
    EXPECT_EQ(window.State.PositionUs, 1'000'000);
}

TEST(MprisServiceWithoutBus, RegistersNothingAndFailsQuietly)
{
    TMprisService service;
    // A connection under a name that was never opened is not connected, so Register must fail.
    const QDBusConnection none(QStringLiteral("no-such-connection"));
    EXPECT_FALSE(service.Register(none));
    EXPECT_FALSE(service.Registered());
    // Update without a registration must be harmless.
    service.Update();   // no bus, no signal, no crash
}

#include "MprisServiceTest.moc"

// The first minute of a new subscriber, in-process against the sandbox: the
// stored credentials sign in, the region window comes once and orders the
// line-up, the guide is downloaded and saved; a later delivery appends a new
// channel without asking; "Aktualisiere Senderliste" asks again.
#include "app/MainForm.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/Favorites.h"
#include "headend/AccountRoutes.h"
#include "headend/DemoLineup.h"
#include "platform/DateTime.h"
#include "services/Quenta.h"
#include "services/Torvix.h"
#include "support/TestSupport.h"
#include "windows/LoginForm.h"
#include "windows/RegionForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

namespace {

// The basic and regional packages' line-up, without its last channel when asked.
QByteArray BasicLineup(bool AWithoutLast)
{
    QJsonObject lineup = QJsonDocument::fromJson(DemoLineupJson(THeadEndSuite::HeadEnd().BaseUrl(),
                                                                {QStringLiteral("basis"), QStringLiteral("regional")}))
                             .object();
    if (AWithoutLast) {
        QJsonArray packages = lineup.value(QStringLiteral("packages")).toArray();
        QJsonObject last = packages.last().toObject();
        QJsonArray channels = last.value(QStringLiteral("channels")).toArray();
        channels.removeLast();
        last.insert(QStringLiteral("channels"), channels);
        packages.replace(packages.size() - 1, last);
        lineup.insert(QStringLiteral("packages"), packages);
    }
    lineup.insert(QStringLiteral("success"), true);
    return QJsonDocument(lineup).toJson(QJsonDocument::Compact);
}

class FirstRunTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        HeadEnd().State<TAccountState>().Reset();
        FData = std::make_unique<TTempDataDir>();
        ASSERT_TRUE(QDir().mkpath(FData->DataFolder()));
        ResetAppSettingsForTest();
        ChannelList().Clear();
        Favorites().Clear();
        EPGBuffer()->ClearBuffer();
        TorvixClient().Logout();
        qunsetenv("LUMARO_REGION");
        // Answers the modal windows as a user would.
        FAnswerer.setInterval(20);
        QObject::connect(&FAnswerer, &QTimer::timeout, [this] { Answer(); });
        FAnswerer.start();
    }

    void TearDown() override
    {
        if (FForm)
            FForm->close();
        delete FForm.data();
        FAnswerer.stop();
        SetTickOverride(nullptr);
        ChannelList().Clear();
        ResetAppSettingsForTest();
        FData.reset();
    }

    void Answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *region = qobject_cast<TfrmRegion *>(modal); region && region->isVisible() && region != FLastRegion) {
            FLastRegion = region;
            ++FRegionShown;
            region->cbRegion->setCurrentText(FRegionAnswer);
            (FRegionAnswer.isEmpty() ? region->btnCancel : region->btnOk)->click();
        } else if (auto *login = qobject_cast<TfrmLogin *>(modal); login && login->isVisible() && !login->Busy()
                                                                    && login != FLastLogin) {
            FLastLogin = login;
            ++FLoginShown;
            login->edMail->setText(FLoginMail);
            login->edPassword->setText(FLoginPassword);
            login->btnLogIn->click();
        }
    }

    QString File(const char *AName) const { return FData->DataFolder() + QLatin1String(AName); }

    void Start()
    {
        FForm = new TfrmMain();
        FForm->setAttribute(Qt::WA_DeleteOnClose);
        FForm->show();
    }

    // A keep-alive pass that fetches the line-up again, as if the last read
    // were long ago.
    void NextDelivery()
    {
        // The shift only grows, over all tests of the process: the client
        // remembers the tick of its last read.
        static std::atomic<uint64_t> shift{0};
        shift.fetch_add(10 * 60 * 1000);
        if (!FClock.isValid()) {
            FTickBase = TickCount();
            FClock.start();
            SetTickOverride([this] { return FTickBase + static_cast<uint64_t>(FClock.elapsed()) + shift.load(); });
        }
        TorvixClient().WakeKeepAlive();
    }

    std::unique_ptr<TTempDataDir> FData;
    QPointer<TfrmMain> FForm;
    QTimer FAnswerer;
    QPointer<QWidget> FLastRegion;
    QPointer<QWidget> FLastLogin;
    QString FRegionAnswer = QStringLiteral("Bayern");
    QString FLoginMail;
    QString FLoginPassword;
    int FRegionShown = 0;
    int FLoginShown = 0;
    uint64_t FTickBase = 0;
    QElapsedTimer FClock;
};

TEST_F(FirstRunTest, SignsInOrdersForTheRegionDownloadsTheGuideAndAppendsLaterChannels)
{
    THeadEnd &he = HeadEnd();
    he.State<TAccountState>().SetLineup(BasicLineup(true));
    ASSERT_TRUE(AppSettings().WriteCredentials(QLatin1String(TAccountState::DemoEmail),
                                               QLatin1String(TAccountState::DemoPassword)));
    Start();
    ASSERT_TRUE(WaitFor([] { return ChannelList().Count() > 0; }, 20000)) << "no line-up imported";
    EXPECT_EQ(FLoginShown, 0) << "the stored credentials sign in without the dialog";
    EXPECT_EQ(FRegionShown, 1);
    const int first = ChannelList().Count();
    // The well-known channels lead; Bayern's regional programme (id 1) is third.
    EXPECT_EQ(ChannelList()[0]->ID(), 27);
    EXPECT_EQ(ChannelList()[2]->ID(), 1) << [] {
        std::string ids;
        for (int i = 0; i < ChannelList().Count(); ++i)
            ids += std::to_string(ChannelList()[i]->ID()) + " ";
        return ids;
    }();

    // The guide pass runs and its completion saves the store and the list.
    ASSERT_TRUE(WaitFor([] { return QuentaClient().IsUpdating(); }, 5000) || he.RequestCount("mw.epg") > 0);
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(File("epgbuffer.db")).size() > 0 && QFileInfo::exists(File("channels.xml")); },
                        60000))
        << he.RequestCount("mw.epg") << " guide documents requested";
    EXPECT_GE(he.RequestCount("mw.epg"), first);
    EXPECT_GT(AppSettings().GracenoteUpdate(), 0.0);

    // One channel more: appended at the end, no region question, no new pass.
    const int epgRequests = he.RequestCount("mw.epg");
    he.State<TAccountState>().SetLineup(BasicLineup(false));
    NextDelivery();
    ASSERT_TRUE(WaitFor([&] { return ChannelList().Count() == first + 1; }, 20000));
    EXPECT_EQ(FRegionShown, 1);
    EXPECT_EQ(ChannelList()[0]->ID(), 27) << "the user's order stays";
    EXPECT_EQ(he.RequestCount("mw.epg"), epgRequests) << "the guide is fresh";

    // "Aktualisiere Senderliste" asks again; cancelling keeps the line-up order.
    FRegionAnswer.clear();
    FForm->Action(QStringLiteral("actUpdateList"))->trigger();
    EXPECT_EQ(FRegionShown, 2);
    ASSERT_EQ(ChannelList().Count(), first + 1);
    const QJsonArray lineupChannels = QJsonDocument::fromJson(BasicLineup(false))
                                          .object()
                                          .value(QStringLiteral("packages"))
                                          .toArray()
                                          .first()
                                          .toObject()
                                          .value(QStringLiteral("channels"))
                                          .toArray();
    EXPECT_EQ(QStringLiteral("c%1").arg(ChannelList()[0]->ID()),
              lineupChannels.first().toObject().value(QStringLiteral("cid")).toString());
}

TEST_F(FirstRunTest, WrongStoredCredentialsShowTheDialogAndTheRightOnesAreStored)
{
    ASSERT_TRUE(AppSettings().WriteCredentials(QLatin1String(TAccountState::DemoEmail), QStringLiteral("falsch")));
    qputenv("LUMARO_REGION", "Bayern");
    FLoginMail = QLatin1String(TAccountState::DemoEmail);
    FLoginPassword = QLatin1String(TAccountState::DemoPassword);
    Start();
    ASSERT_TRUE(WaitFor([] { return !TorvixClient().Token().isEmpty(); }, 20000)) << "not signed in";
    EXPECT_EQ(FLoginShown, 1);
    QString user, password;
    TSettings(File("settings.ini")).ReadCredentials(user, password);
    EXPECT_EQ(password, QLatin1String(TAccountState::DemoPassword));
    // The client may still hold the line-up of an earlier sign-in in this
    // process; a fresh read delivers the full demo line-up either way.
    NextDelivery();
    ASSERT_TRUE(WaitFor([] { return ChannelList().Count() > 0; }, 20000));
    EXPECT_EQ(FRegionShown, 0) << "LUMARO_REGION answers without the window";
    EXPECT_EQ(ChannelList()[0]->ID(), 27);
    qunsetenv("LUMARO_REGION");

    // "Einstellungen..." always asks, and signs in again with the answer.
    FForm->Action(QStringLiteral("actPreferences"))->trigger();
    EXPECT_EQ(FLoginShown, 2);
    EXPECT_FALSE(TorvixClient().Token().isEmpty());
    EXPECT_FALSE(FForm.isNull());
}

TEST_F(FirstRunTest, AFailedDialogLoginEndsTheProgram)
{
    FLoginMail = QLatin1String(TAccountState::DemoEmail);
    FLoginPassword = QStringLiteral("falsch");
    // A wrong password keeps the dialog open with a message box; closing the
    // dialog then gives no OK, and the stored (empty) credentials fail too.
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [this] {
        if (FLoginShown == 0)
            return;
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start();
    Start();
    ASSERT_TRUE(WaitFor([this] { return FForm.isNull(); }, 30000)) << "the main window stayed open";
    EXPECT_EQ(FLoginShown, 1);
    EXPECT_TRUE(QFileInfo::exists(File("channels.xml"))) << "the shutdown saves even without a login";
}

} // namespace

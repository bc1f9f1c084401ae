// The sandbox's red-button application in the real browser engine: it loads
// through "/referrer" with the polyfill and Shaka Player injected, finds its
// OIPF objects and the channel, plays the channel in its broadcast object,
// reacts to the remote's red key and restarts when it ends itself. Needs a
// display (Xvfb).

#include "support/TestSupport.h"
#include "headend/HbbTVApp.h"
#include "headend/MediaRoutes.h"
#include "media/HbbTVRelay.h"
#include "playback/WebMediaPlayer.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

namespace {

class HbbTVApplicationTest : public THeadEndMediaSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            GTEST_SKIP() << "needs a display";
        FPlayer = std::make_unique<TWebMediaPlayer>();
        FPlayer->resize(640, 360);
        FPlayer->show();
        FPlayer->OnPlayContentUri = [this](QObject *, const QString &AUri) { FPlayed << AUri; };
        FPlayer->OnLoadError = [this](QObject *) { ++FLoadErrors; };
    }

    void TearDown() override { FPlayer.reset(); }

    // The value of a script expression in the current document, as text
    // ("" when the script fails or does not answer in time).
    QString Eval(const QString &AExpression)
    {
        auto result = std::make_shared<std::pair<bool, QString>>(false, QString());
        FPlayer->Browser()->page()->runJavaScript(
            QStringLiteral("(function(){ try { return String(%1); } catch (e) { return ''; } })()").arg(AExpression),
            [result](const QVariant &AValue) {
                result->second = AValue.toString();
                result->first = true;
            });
        WaitFor([result] { return result->first; }, 5000);
        return result->second;
    }

    bool WaitForScript(const QString &AExpression, const QString &AExpected, int ATimeoutMs = 15000)
    {
        return WaitFor([&] { return Eval(AExpression) == AExpected; }, ATimeoutMs);
    }

    QString AppUrl() const { return HeadEnd().BaseUrl() + QString::fromLatin1(HbbTVAppPath); }
    QString StreamUrl() const { return HeadEnd().BaseUrl() + QStringLiteral("/media/vod/manifest.mpd"); }

    TTempDataDir FData;
    std::unique_ptr<TWebMediaPlayer> FPlayer;
    QStringList FPlayed;
    std::atomic<int> FLoadErrors{0};
};

TEST_F(HbbTVApplicationTest, RunsThroughTheRelayAndTakesTheRedKey)
{
    FPlayer->Load(StreamUrl(), false, AppUrl(), QString::fromLatin1(HbbTVAppTriplet));
    ASSERT_TRUE(WaitForScript(QStringLiteral("window.RedButton && RedButton.started"), QStringLiteral("true")))
        << "location " << Eval(QStringLiteral("location.href")).toStdString();
    EXPECT_EQ(Eval(QStringLiteral("location.pathname")), QStringLiteral("/referrer"));

    // Polyfill first, then Shaka Player, then the application's own scripts;
    // resources one and two folders up were found by walking up the base.
    EXPECT_EQ(Eval(QStringLiteral(
                  "Array.prototype.map.call(document.getElementsByTagName('script'), function (s) {"
                  "  return s.getAttribute('src') || 'inline'; }).join(' ')")),
              QStringLiteral("/hbbtv.js /shaka-player.compiled.js ../common/keys.js app.js inline"));
    EXPECT_EQ(Eval(QStringLiteral("typeof shaka")), QStringLiteral("object"));
    EXPECT_EQ(Eval(QStringLiteral("SandboxKeys.RED")), QStringLiteral("403"));
    EXPECT_TRUE(WaitForScript(QStringLiteral("document.querySelector('img').naturalWidth > 0"), QStringLiteral("true"), 5000));

    // A request to the application's own server is cross-origin for the
    // relayed document; the polyfill sends it through "/xhrOpen".
    const QString xhr = QStringLiteral("(function () { var x = new XMLHttpRequest(); x.open('GET', '%1', false); x.send();"
                                       " return x.status + ' ' + (x.responseText.indexOf('SandboxKeys') >= 0); })()")
                            .arg(HeadEnd().BaseUrl() + QStringLiteral("/hbbtv/apps/common/keys.js?v=1#k"));
    EXPECT_EQ(Eval(xhr), QStringLiteral("200 true"));
    EXPECT_EQ(HeadEnd().RequestCount("hbbtv.keys"), 2);

    // Both patches took effect.
    EXPECT_EQ(Eval(QStringLiteral("appConfig.environment")), QStringLiteral("prod"));
    EXPECT_EQ(Eval(QStringLiteral("RedButton.mediathek + ',' + RedButton.cookieBanner")), QStringLiteral("true,false"));

    // The channel comes from the triplet, both through the script text and
    // the statement run after the navigation.
    EXPECT_TRUE(WaitForScript(QStringLiteral("document.getElementById('channel').textContent"),
                              QStringLiteral("Kanal: 1.1019.10302"), 5000));
    EXPECT_TRUE(WaitForScript(QStringLiteral("HBBTV_POLYFILL_NS.currentChannel.sid"), QStringLiteral("10302"), 5000));

    // The broadcast object asked the player for the channel and plays it.
    EXPECT_TRUE(WaitFor([&] { return FPlayed.contains(StreamUrl()); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return FPlayer->CurrentTime() > PlayerProtocol::TicksPerSecond; }, 30000))
        << "position " << FPlayer->CurrentTime();
    EXPECT_EQ(Eval(QStringLiteral("RedButton.playStates.join(',')")), QStringLiteral("1,2"));  // connecting, presenting

    FPlayer->PerformKeyPress(QStringLiteral("VK_RED"));
    EXPECT_TRUE(WaitForScript(QStringLiteral("document.body.getAttribute('data-overlay')"), QStringLiteral("shown"), 5000));
    EXPECT_EQ(Eval(QStringLiteral("RedButton.keys.join(',')")), QStringLiteral("403"));
    FPlayer->PerformKeyPress(QStringLiteral("VK_RED"));
    EXPECT_TRUE(WaitForScript(QStringLiteral("document.body.getAttribute('data-overlay')"), QStringLiteral("hidden"), 5000));

    // The remote's own names map to the HbbTV codes; unknown names are dropped.
    for (const char *key : {"VK_CHNEXT", "VK_NO_SUCH_KEY", "VK_0", "VK_BACK"})
        FPlayer->PerformKeyPress(QString::fromLatin1(key));
    EXPECT_TRUE(WaitForScript(QStringLiteral("RedButton.keys.join(',')"), QStringLiteral("403,403,427,48,461"), 5000))
        << Eval(QStringLiteral("RedButton.keys.join(',')")).toStdString();
    EXPECT_EQ(FLoadErrors, 0);
}

TEST_F(HbbTVApplicationTest, DestroyApplicationRestartsItFromItsStartAddress)
{
    FPlayer->Load(StreamUrl(), false, AppUrl(), QString::fromLatin1(HbbTVAppTriplet));
    ASSERT_TRUE(WaitForScript(QStringLiteral("window.RedButton && RedButton.started"), QStringLiteral("true")));
    FPlayer->PerformKeyPress(QStringLiteral("VK_RED"));
    ASSERT_TRUE(WaitForScript(QStringLiteral("document.body.getAttribute('data-overlay')"), QStringLiteral("shown"), 5000));
    EXPECT_EQ(HeadEnd().RequestCount("hbbtv.app"), 1);

    // Blue ends the application; the player loads it again, fresh.
    FPlayer->PerformKeyPress(QStringLiteral("VK_BLUE"));
    EXPECT_TRUE(WaitFor([&] { return HeadEnd().RequestCount("hbbtv.app") == 2; }, 10000));
    ASSERT_TRUE(WaitForScript(QStringLiteral("window.RedButton && RedButton.started && RedButton.keys.length === 0"),
                              QStringLiteral("true")));
    EXPECT_NE(Eval(QStringLiteral("document.body.getAttribute('data-overlay')")), QStringLiteral("shown"));
}

TEST_F(HbbTVApplicationTest, NavigationToAnApplicationGoesThroughTheRelayAndIsCached)
{
    FPlayer->Load(StreamUrl(), false, QString(), QString::fromLatin1(HbbTVAppTriplet));
    ASSERT_TRUE(WaitForScript(QStringLiteral("location.pathname"), QStringLiteral("/"), 15000));

    // The first visit classifies the address with a fetch of its own.
    Eval(QStringLiteral("location.href = '%1?from=page'").arg(AppUrl()));
    ASSERT_TRUE(WaitForScript(QStringLiteral("window.RedButton && RedButton.started"), QStringLiteral("true")))
        << Eval(QStringLiteral("location.href")).toStdString() << " app fetches " << HeadEnd().RequestCount("hbbtv.app");
    EXPECT_EQ(Eval(QStringLiteral("location.pathname")), QStringLiteral("/referrer"));
    EXPECT_EQ(Eval(QStringLiteral("location.search")).toStdString(),
              ("?" + HbbTV::EncodeRelayAddress(AppUrl() + QStringLiteral("?from=page"))).toStdString());
    EXPECT_EQ(HeadEnd().RequestCount("hbbtv.app"), 2);
    EXPECT_TRUE(FPlayer->Server().Relay().MimeMap().contains(AppUrl()));

    // Known now, also with another query: only the relay fetches it.
    Eval(QStringLiteral("location.href = '%1?from=again'").arg(AppUrl()));
    ASSERT_TRUE(WaitForScript(QStringLiteral("location.search.indexOf('from=again') > 0 && window.RedButton && RedButton.started"),
                              QStringLiteral("true")));
    EXPECT_EQ(HeadEnd().RequestCount("hbbtv.app"), 3);
}

TEST_F(HbbTVApplicationTest, ASlowApplicationCheckDoesNotHoldTheWindow)
{
    FPlayer->Load(StreamUrl(), false, QString(), QString::fromLatin1(HbbTVAppTriplet));
    ASSERT_TRUE(WaitForScript(QStringLiteral("location.pathname"), QStringLiteral("/"), 15000));

    // The application's server answers after three seconds: the navigation
    // is held and the user-interface thread goes on at once.
    THeadEndFault slow;
    slow.LatencyMs = 3000;
    slow.Remaining = 1;
    HeadEnd().SetFault("hbbtv.app", slow);
    const QString address = AppUrl() + QStringLiteral("?from=slow");
    EXPECT_FALSE(FPlayer->DoBeforeNavigate(address));
    EXPECT_FALSE(FPlayer->Server().Relay().IsKnownApplication(address));
    // Once the answer is there the application starts through the relay.
    ASSERT_TRUE(WaitForScript(QStringLiteral("window.RedButton && RedButton.started"), QStringLiteral("true"), 20000));
    EXPECT_EQ(Eval(QStringLiteral("location.pathname")), QStringLiteral("/referrer"));
    EXPECT_TRUE(FPlayer->Server().Relay().IsKnownApplication(address));

    // An ordinary page is checked the same way and then shown as it is.
    const QString page = HeadEnd().BaseUrl() + QStringLiteral("/media/vod/manifest.mpd");
    EXPECT_FALSE(FPlayer->DoBeforeNavigate(page));
    EXPECT_TRUE(WaitFor([&] { return FPlayer->Browser()->url().toString() == page; }, 10000))
        << FPlayer->Browser()->url().toString().toStdString();
}

TEST_F(HbbTVApplicationTest, UnreachableApplicationReportsALoadError)
{
    FPlayer->Load(StreamUrl(), false, HeadEnd().BaseUrl() + QStringLiteral("/hbbtv/apps/missing/index.xhtml"),
                  QString::fromLatin1(HbbTVAppTriplet));
    EXPECT_TRUE(WaitFor([&] { return FLoadErrors > 0; }, 10000));
}

} // namespace

// The player facade without a web engine: the licence address and the plain
// TMediaPlayer that the video window's tests use as their player.

#include "playback/MediaPlayer.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaPlayerTest, LicenceAddress)
{
    const QString Device = QStringLiteral("dev-7");
    struct TCase {
        const char *Licence, *Expected;
    } cases[] = {
        {"https://lic.example/lspWV", "https://lic.example/lspWV?deviceId=dev-7"},
        // a licence address with a query still gets "?" (the service reads it so)
        {"https://lic.example/lspWV?channel=7", "https://lic.example/lspWV?channel=7?deviceId=dev-7"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ComposeLicenceUrl(QString::fromUtf8(c.Licence), Device), QString::fromUtf8(c.Expected));

    // no licence address: the licence service's Widevine address
    qunsetenv("LUMARO_SERVICE_URL");
    EXPECT_EQ(ComposeLicenceUrl(QString(), Device),
              QStringLiteral("https://licence.quenta-mw.example/lspWV?deviceId=dev-7"));
    qputenv("LUMARO_SERVICE_URL", "http://127.0.0.1:1234");
    EXPECT_EQ(ComposeLicenceUrl(QString(), Device), QStringLiteral("http://127.0.0.1:1234/lspWV?deviceId=dev-7"));
    qunsetenv("LUMARO_SERVICE_URL");
}

// The video window's tests read back what the window asked the plain player
// to play: the last load, whole.
TEST(MediaPlayerTest, PlainPlayerKeepsTheLastLoadAndPlaysNothing)
{
    TMediaPlayer player;
    EXPECT_EQ(player.DeviceId(), QStringLiteral("ZjI5YzE4ODgtYTdkNC00Y2IxLWI1MDMtMzQ3ZTBhOWM2NjFk"));
    player.Load(QStringLiteral("http://s/a.mpd"), QStringLiteral("http://l/lspWV"), true, QStringLiteral("http://h/app"),
                QStringLiteral("1.1019.10301"));
    player.Load(QStringLiteral("http://s/b.mpd"), QString(), false, QString(), QString());
    player.Play();
    player.SetCurrentTime(5000000);
    player.SetVolume(0.5);
    player.PerformKeyPress(QStringLiteral("VK_RED"));
    EXPECT_EQ(player.Filename(), QStringLiteral("http://s/b.mpd"));
    EXPECT_TRUE(player.LicenseUrl().isEmpty());
    EXPECT_FALSE(player.IsRadio());
    EXPECT_TRUE(player.HbbTVUrl().isEmpty());
    EXPECT_TRUE(player.HbbTVTriplet().isEmpty());
    EXPECT_EQ(player.CurrentTime(), 0);
    EXPECT_EQ(player.Duration(), 0);
    EXPECT_EQ(player.Volume(), 0.0);
    EXPECT_EQ(player.State(), TMediaState::Unavailable);
}

} // namespace

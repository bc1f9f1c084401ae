// The player facade without a web engine: the licence address and the plain
// TMediaPlayer that the video window's tests use as their player.

#include "playback/MediaPlayer.h"
#include "core/ServiceUrls.h"

#include <gtest/gtest.h>

namespace {

const QString Device = QString::fromLatin1(PlayerDeviceId);

TEST(MediaPlayerTest, LicenceAddress)
{
    EXPECT_EQ(Device.size(), 48);
    struct TCase {
        const char *Licence, *Expected;
    } cases[] = {
        {"https://lic.example/lspWV", "https://lic.example/lspWV?deviceId="},
        // a licence address with a query still gets "?" (the service reads it so)
        {"https://lic.example/lspWV?channel=7", "https://lic.example/lspWV?channel=7?deviceId="},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ComposeLicenceUrl(QString::fromUtf8(c.Licence), Device), QString::fromUtf8(c.Expected) + Device);

    // no licence address: the licence service's Widevine address
    qunsetenv("LUMARO_SERVICE_URL");
    const QString production = ComposeLicenceUrl(QString(), Device);
    EXPECT_TRUE(production.startsWith(QStringLiteral("https://"))) << production.toStdString();
    EXPECT_EQ(production, ServiceUrls::Licence() + QStringLiteral("/lspWV?deviceId=") + Device);
    qputenv("LUMARO_SERVICE_URL", "http://127.0.0.1:1234");
    EXPECT_EQ(ComposeLicenceUrl(QString(), Device), QStringLiteral("http://127.0.0.1:1234/lspWV?deviceId=") + Device);
    qunsetenv("LUMARO_SERVICE_URL");
}

TEST(MediaPlayerTest, PlainPlayerPlaysNothingAndStoresTheLoad)
{
    TMediaPlayer player;
    EXPECT_EQ(player.DeviceId(), Device);
    player.Load(QStringLiteral("http://s/a.mpd"), QStringLiteral("http://l/lspWV"), true, QStringLiteral("http://h/app"),
                QStringLiteral("1.1019.10301"));
    player.Play();
    player.SetCurrentTime(5000000);
    player.SetVolume(0.5);
    player.PerformKeyPress(QStringLiteral("VK_RED"));
    EXPECT_EQ(player.Filename(), QStringLiteral("http://s/a.mpd"));
    EXPECT_EQ(player.LicenseUrl(), QStringLiteral("http://l/lspWV"));
    EXPECT_TRUE(player.IsRadio());
    EXPECT_EQ(player.HbbTVUrl(), QStringLiteral("http://h/app"));
    EXPECT_EQ(player.HbbTVTriplet(), QStringLiteral("1.1019.10301"));
    EXPECT_EQ(player.CurrentTime(), 0);
    EXPECT_EQ(player.Duration(), 0);
    EXPECT_EQ(player.Volume(), 0.0);
    EXPECT_EQ(player.State(), TMediaState::Unavailable);
}

} // namespace

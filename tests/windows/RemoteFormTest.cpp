// The virtual remote: its key names, the keys behind its buttons, its size
// limits and the shape it keeps and stores, and what screen readers and
// keyboard users get of it.
#include "core/Settings.h"
#include "support/TestSupport.h"
#include "windows/RemoteButton.h"
#include "windows/RemoteForm.h"

#include <QAccessible>
#include <QApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Each tag maps to a key name or to an empty string. Tags 95 and 106 sit just outside the digit
// tags 96 to 105, and 117 just past 116, so both ends of those ranges are pinned.
TEST(RemoteKeys, KeyNameTable)
{
    const struct {
        int Tag;
        const char *Name;
    } cases[] = {
        {1, "VK_VOLUP"}, {2, "VK_VOLDOWN"}, {3, "VK_CHNEXT"}, {4, "VK_CHPREV"}, {8, "VK_BACK"},
        {13, "VK_ENTER"}, {37, "VK_LEFT"}, {38, "VK_UP"}, {39, "VK_RIGHT"}, {40, "VK_DOWN"},
        {66, "VK_BLUE"}, {71, "VK_GREEN"}, {89, "VK_YELLOW"}, {72, "VK_REWIND"}, {74, "VK_PLAY"},
        {75, "VK_PAUSE"}, {76, "VK_STOP"}, {82, "VK_RED"}, {96, "VK_0"}, {97, "VK_1"}, {100, "VK_4"},
        {105, "VK_9"}, {116, "VK_F5"}, {192, "VK_FAST_FWD"},
        // Tags without a key: the ">" button, the neighbours of the digit range, nonsense.
        {27, ""}, {0, ""}, {95, ""}, {106, ""}, {117, ""}, {-1, ""}, {5, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmRemote::KeyName(c.Tag), QString::fromLatin1(c.Name)) << "tag " << c.Tag;
}

// Application settings are reset before and after each test, so a remote size stored by one test
// never reaches another. Each test also gets its own TTempDataDir.
class RemoteForm : public ::testing::Test {
protected:
    void SetUp() override { ResetAppSettingsForTest(); }
    void TearDown() override { ResetAppSettingsForTest(); }
    TTempDataDir FData;
};

TEST_F(RemoteForm, EveryButtonReportsItsKey)
{
    TfrmRemote remote;
    remote.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&remote));
    EXPECT_EQ(remote.windowTitle(), QStringLiteral("Remote"));
    QStringList reported;
    TfrmRemote *sender = nullptr;
    // Both the callback and the ButtonClick signal receive each press, and both are checked
    // against the same key.
    remote.OnButtonClick = [&](TfrmRemote *ASender, const QString &AButton) {
        sender = ASender;
        reported << AButton;
    };
    QSignalSpy signal(&remote, &TfrmRemote::ButtonClick);

    const struct {
        const char *Button;
        const char *Key;
    } cases[] = {
        {"btnPause", "VK_PAUSE"}, {"btnPlay", "VK_PLAY"}, {"btnStop", "VK_STOP"},
        {"btnRewind", "VK_REWIND"}, {"btnReload", "VK_F5"}, {"btnFastForward", "VK_FAST_FWD"},
        {"btnVolumeUp", "VK_VOLUP"}, {"btnVolumeDown", "VK_VOLDOWN"},
        {"btnUp", "VK_UP"}, {"btnLeft", "VK_LEFT"}, {"btnOk", "VK_ENTER"}, {"btnRight", "VK_RIGHT"},
        {"btnDown", "VK_DOWN"}, {"btnChannelUp", "VK_CHNEXT"}, {"btnChannelDown", "VK_CHPREV"},
        {"btnRed", "VK_RED"}, {"btnGreen", "VK_GREEN"}, {"btnYellow", "VK_YELLOW"}, {"btnBlue", "VK_BLUE"},
        {"btnOne", "VK_1"}, {"btnTwo", "VK_2"}, {"btnThree", "VK_3"}, {"btnFour", "VK_4"},
        {"btnFive", "VK_5"}, {"btnSix", "VK_6"}, {"btnSeven", "VK_7"}, {"btn8", "VK_8"}, {"btn9", "VK_9"},
        {"btnSmaller", "VK_BACK"}, {"btnZero", "VK_0"}, {"btnGreater", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Button);
        // Button looks a key up by object name. ASSERT, since a missing key would be dereferenced
        // below.
        TRemoteButton *button = remote.Button(QLatin1String(c.Button));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        // Both recorders are emptied before each click, so each press must report exactly once.
        reported.clear();
        signal.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported.first(), QLatin1String(c.Key));
        EXPECT_EQ(sender, &remote);
        ASSERT_EQ(signal.size(), 1);
        EXPECT_EQ(signal.first().first().toString(), QLatin1String(c.Key));
    }

    // Without a receiver a click is simply not reported.
    remote.OnButtonClick = nullptr;
    // With no receiver set, the click has to go through without a call, and nothing is asserted
    // afterwards.
    QTest::mouseClick(remote.Button(QStringLiteral("btnRed")), Qt::LeftButton);
}

TEST_F(RemoteForm, SizeLimits)
{
    TfrmRemote remote;
    // 269 by 658 is the full size. The minimum is a quarter of it: 269 / 4 = 67 and 658 / 4 = 164
    // by integer division.
    EXPECT_EQ(remote.size(), QSize(269, 658));
    EXPECT_EQ(remote.minimumSize(), QSize(269 / 4, 658 / 4));
    EXPECT_EQ(remote.maximumSize(), QSize(269, 658));
    // The ratio is width over height, 269 / 658, about 0.409.
    EXPECT_FLOAT_EQ(remote.DefaultRatio(), 269.0f / 658.0f);
    // Shown and hidden by the main window only: the title bar offers the
    // system menu and minimising, nothing that would close it.
    EXPECT_TRUE(remote.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(remote.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(remote.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(remote.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Larger sizes are clamped to the maximum, and smaller ones to the 67 by 164 minimum.
    remote.resize(2000, 2000);
    EXPECT_EQ(remote.size(), QSize(269, 658));
    remote.resize(1, 1);
    EXPECT_EQ(remote.size(), QSize(67, 164));
}

TEST_F(RemoteForm, WiderDragKeepsTheRatioAndStoresTheClientSize)
{
    TfrmRemote remote;
    remote.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&remote));
    // 150 by 367 already fits the ratio, as 150 × 658 / 269 ≈ 366.9 rounds to 367. The wait is
    // only for the width to be stored.
    remote.resize(150, 367);
    ASSERT_TRUE(QTest::qWaitFor([] { return AppSettings().RemoteWidth(0) == 150; }));

    remote.resize(200, 367);   // dragged wider, height untouched
    // A width of 200 divided by the ratio is 200 × 658 / 269 ≈ 489.2, so the height is expected to
    // grow to 489 while the width stays.
    const int expectedHeight = qRound(200 / (269.0 / 658.0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return remote.height() == expectedHeight; })) << remote.height();
    EXPECT_EQ(remote.width(), 200);
    // The corrected height must reach the settings too, not just the window. 0 is the default when
    // nothing is stored.
    EXPECT_TRUE(QTest::qWaitFor([&] { return AppSettings().RemoteHeight(0) == expectedHeight; }));
    EXPECT_EQ(AppSettings().RemoteWidth(0), 200);

    // The keys scale with the window.
    const TRemoteButton *zero = remote.Button(QStringLiteral("btnZero"));
    // The zero key is expected about 55 pixels wide at full size and to scale by 200 / 269, to
    // about 40.9, within 1.5 pixels.
    EXPECT_NEAR(zero->width(), 55 * 200 / 269.0, 1.5);
}

TEST_F(RemoteForm, FirstShowRestoresTheStoredSizeWithinTheLimits)
{
    // A fresh remote is shown for each stored size. 134 by 328 fits the ratio and the limits and
    // is kept, 5000 by 9000 is cut to the maximum, and 0 by -20 is raised to the minimum.
    const struct {
        const char *Name;
        int Width, Height;
        QSize Expected;
    } cases[] = {
        {"stored size", 134, 328, {134, 328}},
        {"too large", 5000, 9000, {269, 658}},
        {"too small", 0, -20, {67, 164}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        AppSettings().SetRemoteWidth(c.Width);
        AppSettings().SetRemoteHeight(c.Height);
        TfrmRemote remote;
        remote.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&remote));
        EXPECT_EQ(remote.size(), c.Expected);
        // Shown again after hiding: the user's size stays.
        remote.hide();
        // Changing the stored width while hidden must not change the size on the second show, and
        // the remote then writes its own width back over the 100.
        AppSettings().SetRemoteWidth(100);
        remote.show();
        EXPECT_EQ(remote.size(), c.Expected);
        EXPECT_TRUE(QTest::qWaitFor([&] { return AppSettings().RemoteWidth(0) == c.Expected.width(); }));
    }
}

// FitWindowToAspect takes the outer frame, the client size, the ratio and the work area, and
// returns the new frame.
TEST(RemoteFit, WindowStaysInTheWorkArea)
{
    const QRect screen(0, 0, 1280, 800);
    const QRect lowScreen(0, 0, 1280, 600);
    const double ratio = 269.0 / 658.0;
    // 200 / ratio ≈ 489.2 rounds to 489, the client height for a width of 200.
    const int height200 = qRound(200 / ratio);
    const struct {
        const char *Name;
        QRect Frame;
        QSize Client;
        QRect WorkArea;
        QRect Expected;
    } cases[] = {
        {"frame height kept", {100, 50, 210, 400}, {200, 370}, screen, {100, 50, 210, height200 + 30}},
        {"moved up at the bottom", {100, 600, 200, 300}, {200, 300}, screen, {100, 800 - height200, 200, height200}},
        {"never above the top", {100, 300, 269, 300}, {269, 300}, lowScreen, {100, 0, 269, 658}},
        {"empty client untouched", {100, 10, 0, 0}, {0, 0}, screen, {100, 10, 0, 0}},
    };
    // Traced: in the first row the frame is 30 taller than its client, so the result is 489 + 30
    // high at the same place. In the second a 489-high window at 600 would end at 1089, past 800,
    // so it moves up to 311. In the third 658 does not fit into 600, and the top stays at 0
    // instead of -58.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FitWindowToAspect(c.Frame, c.Client, ratio, c.WorkArea), c.Expected);
    }
}

TEST_F(RemoteForm, ScreenReadersHearAGermanNameForEveryKey)
{
    TfrmRemote remote;
    // The keys drawn as symbols or signs, whose look says nothing to a
    // screen reader.
    const struct {
        const char *Button;
        const char *Name;
    } cases[] = {
        {"btnPause", "Pause"}, {"btnPlay", "Wiedergabe"}, {"btnStop", "Stopp"},
        {"btnRewind", "Zurückspulen"}, {"btnReload", "Neu laden"}, {"btnFastForward", "Vorspulen"},
        {"btnVolumeUp", "Lauter"}, {"btnVolumeDown", "Leiser"},
        {"btnUp", "Nach oben"}, {"btnLeft", "Nach links"}, {"btnRight", "Nach rechts"}, {"btnDown", "Nach unten"},
        {"btnChannelUp", "Nächster Sender"}, {"btnChannelDown", "Vorheriger Sender"},
        {"btnRed", "Rot"}, {"btnGreen", "Grün"}, {"btnYellow", "Gelb"}, {"btnBlue", "Blau"},
        {"btnSmaller", "Zurück"}, {"btnGreater", "Weiter"}, {"btnOk", "OK"}, {"btnZero", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Button);
        TRemoteButton *button = remote.Button(QLatin1String(c.Button));
        ASSERT_NE(button, nullptr);
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->role(), QAccessible::Button);
        EXPECT_EQ(access->text(QAccessible::Name), QString::fromUtf8(c.Name));
        // Each key must offer the press action, so assistive tools can trigger it without a mouse.
        EXPECT_TRUE(access->actionInterface() &&
                    access->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // Sweeps every TRemoteButton child, including the digit keys missing from the table, for a
    // non-empty name.
    for (TRemoteButton *button : remote.findChildren<TRemoteButton *>()) {
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty())
            << button->objectName().toStdString();
    }
}

TEST_F(RemoteForm, KeyboardAloneReachesAndPressesEveryKey)
{
    TfrmRemote remote;
    QStringList reported;
    remote.OnButtonClick = [&](TfrmRemote *, const QString &AButton) { reported << AButton; };
    remote.show();
    remote.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&remote));

    // The first key has the focus; Tab visits every key once, from the
    // transport keys down to the keypad, and then starts over.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }));
    // The number of keys sets how many Tabs are sent, one per key, which brings the focus round to
    // the start.
    const int keys = int(remote.findChildren<TRemoteButton *>().size());
    // visited starts with the key that has the focus first, so after the Tabs it holds keys + 1
    // entries.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < keys; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    const std::string order = visited.join(' ').toStdString();
    // All entries but the last must differ, so each key is visited once per round. The one before
    // the last must be btnGreater, which closes the round, and the last must be btnPause again.
    EXPECT_EQ(QSet<QString>(visited.begin(), visited.end() - 1).size(), keys) << order;
    EXPECT_EQ(visited.first(), QStringLiteral("btnPause")) << order;
    EXPECT_EQ(visited[keys - 1], QStringLiteral("btnGreater")) << order;
    EXPECT_EQ(visited.last(), QStringLiteral("btnPause")) << order;

    // Enter, the keypad's Enter and Space press the focused key.
    const struct {
        const char *Button;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char *Reported;
    } cases[] = {
        {"btnRed", Qt::Key_Return, Qt::NoModifier, "VK_RED"},
        {"btnOk", Qt::Key_Enter, Qt::KeypadModifier, "VK_ENTER"},
        {"btnFive", Qt::Key_Space, Qt::NoModifier, "VK_5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Button);
        TRemoteButton *button = remote.Button(QLatin1String(c.Button));
        // TabFocusReason gives the focus as keyboard navigation would.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        reported.clear();
        // A single press must report exactly one key name.
        QTest::keyClick(button, c.Key, c.Modifiers);
        EXPECT_EQ(reported, QStringList{QLatin1String(c.Reported)});
    }
}

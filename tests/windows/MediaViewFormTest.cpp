// The portal browser: back and forward follow the history, closing stops the
// page and keeps the window for the next portal; a portal's video may fill the
// screen; screen readers and the keyboard reach the arrows.
#include "windows/MediaViewForm.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

QString Page(const char *ATitle)
{
    return QStringLiteral("data:text/html,<title>%1</title><p>%1</p>").arg(QLatin1String(ATitle));
}

// Loads AUrl and waits until the browser has finished it.
bool LoadAndWait(TfrmMediaView &AForm, const QString &AUrl)
{
    QSignalSpy finished(AForm.Browser(), &QWebEngineView::loadFinished);
    AForm.LoadUrl(AUrl);
    return finished.wait(20000) && finished.last().first().toBool();
}

} // namespace

TEST(MediaViewForm, BackForwardAndClose)
{
    TfrmMediaView form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Mediaview"));
    EXPECT_EQ(form.BackAction()->text(), QStringLiteral("Zurück"));
    EXPECT_EQ(form.ForwardAction()->text(), QStringLiteral("Vorwärts"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    ASSERT_TRUE(LoadAndWait(form, Page("eins")));
    EXPECT_FALSE(form.BackAction()->isEnabled()) << "nothing to go back to after the first page";
    EXPECT_FALSE(form.ForwardAction()->isEnabled());

    ASSERT_TRUE(LoadAndWait(form, Page("zwei")));
    EXPECT_TRUE(form.BackAction()->isEnabled());
    EXPECT_FALSE(form.ForwardAction()->isEnabled());

    form.BackAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Browser()->title() == QStringLiteral("eins"); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ForwardAction()->isEnabled(); }));
    EXPECT_FALSE(form.BackAction()->isEnabled());

    form.ForwardAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Browser()->title() == QStringLiteral("zwei"); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.BackAction()->isEnabled(); }));
    EXPECT_FALSE(form.ForwardAction()->isEnabled());

    // Closing only hides the window and empties the page.
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Browser()->url() == QUrl(QStringLiteral("about:blank")); }, 20000));

    // Opened again for another portal: the same window, with no way back to
    // the emptied page or the portal before.
    form.show();
    ASSERT_TRUE(LoadAndWait(form, Page("drei")));
    EXPECT_EQ(form.Browser()->title(), QStringLiteral("drei"));
    EXPECT_FALSE(form.BackAction()->isEnabled());
    EXPECT_FALSE(form.ForwardAction()->isEnabled());
}

TEST(MediaViewForm, TopBarHiddenOnlyInFullScreen)
{
    TfrmMediaView form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.TopBar()->isVisible());
    EXPECT_EQ(form.TopBar()->height(), TfrmMediaView::TopBarHeight);
    form.showFullScreen();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.TopBar()->isVisible(); }));
    form.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.TopBar()->isVisible(); }));
}

TEST(MediaViewForm, PortalVideoGoesFullScreenOnRequestAndEscapeLeavesIt)
{
    TfrmMediaView form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // A portal's player asks for full screen when the user presses its
    // button; here the whole page is that button, and the title tells
    // whether the page itself still thinks it is full screen.
    ASSERT_TRUE(LoadAndWait(form, QStringLiteral(
        "data:text/html,<title>normal</title><body style='margin:0;height:100vh' "
        "onclick='document.body.requestFullscreen()'>Video<script>document.onfullscreenchange = () => "
        "document.title = document.fullscreenElement ? 'voll' : 'normal'</script></body>")));
    QWidget *page = form.Browser()->focusProxy();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isFullScreen(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.TopBar()->isVisible(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Browser()->title() == QStringLiteral("voll"); }, 10000));

    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isFullScreen(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.TopBar()->isVisible(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Browser()->title() == QStringLiteral("normal"); }, 10000));
}

TEST(MediaViewForm, ScreenReadersAndKeyboardUsers)
{
    TfrmMediaView form;
    auto *back = form.findChild<QToolButton *>(QStringLiteral("btnBack"));
    auto *next = form.findChild<QToolButton *>(QStringLiteral("btnNext"));
    ASSERT_TRUE(back && next);
    const struct {
        QWidget *Widget;
        QAccessible::Role Role;
        const char *Name;
    } cases[] = {
        {back, QAccessible::Button, "Zurück"},
        {next, QAccessible::Button, "Vorwärts"},
        {form.Browser(), QAccessible::NoRole, "Mediathek"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(c.Widget);
        ASSERT_NE(access, nullptr);
        if (c.Role != QAccessible::NoRole)
            EXPECT_EQ(access->role(), c.Role);
        EXPECT_EQ(access->text(QAccessible::Name), QString::fromUtf8(c.Name));
    }

    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(LoadAndWait(form, Page("eins")));
    ASSERT_TRUE(LoadAndWait(form, Page("zwei")));

    // Tab goes from the back arrow past the dim forward arrow into the page.
    back->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(back->hasFocus());
    QTest::keyClick(back, Qt::Key_Tab);
    EXPECT_TRUE(QApplication::focusWidget() && form.Browser()->isAncestorOf(QApplication::focusWidget()));

    // Enter presses the focused arrow.
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Browser()->title() == QStringLiteral("eins"); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->isEnabled(); }));
    next->setFocus(Qt::TabFocusReason);
    QTest::keyClick(next, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Browser()->title() == QStringLiteral("zwei"); }, 20000));
}

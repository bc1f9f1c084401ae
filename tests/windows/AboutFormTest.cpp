// The about window: its texts, the turning rotor, and the puzzle behind the
// seventh double click on the sun, and what screen readers and keyboard users
// get of it.
#include "VersionInfo.h"
#include "windows/AboutForm.h"
#include "windows/AboutParts.h"
#include "windows/SokobondForm.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gathers every top-level widget that is a TfrmSokobond and is visible. qobject_cast yields null
// for any other widget type, and a puzzle window that was closed and so hidden no longer counts,
// even before it is deleted.
QList<TfrmSokobond *> PuzzleWindows()
{
    QList<TfrmSokobond *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *puzzle = qobject_cast<TfrmSokobond *>(widget); puzzle && puzzle->isVisible())
            found << puzzle;
    }
    return found;
}

} // namespace

TEST(AboutForm, ShowsNameVersionAndTerms)
{
    TfrmAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Über"));
    // The size is already 662 by 414 right after construction, before the window is ever shown.
    EXPECT_EQ(about.size(), QSize(662, 414));
    // The expected text is rebuilt from the same version macros the program is compiled with, so
    // the test follows every version change. Adding 0 keeps the fourth argument an integer of 0
    // should the build macro expand to nothing.
    const QString compiled = QStringLiteral("%1.%2.%3.%4")
                                 .arg(LUMARO_VERSION_MAJOR)
                                 .arg(LUMARO_VERSION_MINOR)
                                 .arg(LUMARO_VERSION_PATCH)
                                 .arg(LUMARO_VERSION_BUILD + 0);
    EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(), QStringLiteral("Version ") + compiled);
    EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("lblAppname"))->text(), QStringLiteral("Veltrax Lumaro Max"));
    // A null pixmap here would mean the label holds no logo image at all.
    EXPECT_FALSE(about.findChild<QLabel *>(QStringLiteral("imgLogo"))->pixmap().isNull());
    const auto *terms = about.findChild<QPlainTextEdit *>(QStringLiteral("mmoImprint"));
    // ASSERT rather than EXPECT, since the lines after it dereference the pointer.
    ASSERT_NE(terms, nullptr);
    EXPECT_TRUE(terms->isReadOnly());
    EXPECT_TRUE(terms->toPlainText().startsWith(QStringLiteral("Nutzungsbedingungen für Lumaro Max")));
    EXPECT_TRUE(terms->toPlainText().contains(QStringLiteral("Torvix")));
}

TEST(AboutForm, RotorTurnsOnceIn15Seconds)
{
    TfrmAbout about;
    QPropertyAnimation *rotor = about.RotorAnimation();
    // The animation is already running straight after construction, without the window being
    // shown.
    EXPECT_EQ(rotor->state(), QAbstractAnimation::Running);
    EXPECT_EQ(rotor->duration(), 15000);
    // A Qt animation with a loop count of -1 repeats until stopped, so the rotor never comes to
    // rest.
    EXPECT_EQ(rotor->loopCount(), -1);
    // Only the span is checked, 360 degrees per 15000 ms loop, so the start angle may be any
    // value.
    EXPECT_DOUBLE_EQ(rotor->endValue().toDouble() - rotor->startValue().toDouble(), 360.0);
}

TEST(AboutForm, SeventhDoubleClickOnTheSunOpensThePuzzle)
{
    // Created on the heap without a parent and watched through a QPointer, because closing the
    // window is expected to delete it, after which the pointer reads null.
    QPointer<TfrmAbout> about = new TfrmAbout();
    about->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    // No puzzle may be open before the clicks start, or the counts below would be off by the ones
    // already there.
    ASSERT_TRUE(PuzzleWindows().isEmpty());
    TAboutSun *sun = about->Sun();
    // Each of the first six double clicks is checked on its own, and the message names the click
    // that opened a window too early.
    for (int click = 1; click <= 6; ++click) {
        QTest::mouseDClick(sun, Qt::LeftButton);
        EXPECT_TRUE(PuzzleWindows().isEmpty()) << "after double click " << click;
    }
    QTest::mouseDClick(sun, Qt::LeftButton);
    // ASSERT, since the following count of 2 only means one more window if exactly one is open
    // now.
    ASSERT_EQ(PuzzleWindows().size(), 1);
    QTest::mouseDClick(sun, Qt::LeftButton);
    EXPECT_EQ(PuzzleWindows().size(), 2) << "every further double click opens another";

    // Closing frees the about window; the puzzles stay open until closed.
    about->close();
    // qWaitFor keeps the event loop turning, which lets the deferred deletion of the closed window
    // run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }));
    const QList<TfrmSokobond *> puzzles = PuzzleWindows();
    ASSERT_EQ(puzzles.size(), 2);
    // Held in a QPointer so the wait below can see the first puzzle being freed on close, like the
    // about window.
    QPointer<TfrmSokobond> first = puzzles.first();
    first->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    for (TfrmSokobond *puzzle : PuzzleWindows())
        puzzle->close();
    // Leaves no puzzle window open for the tests that run after this one.
    EXPECT_TRUE(QTest::qWaitFor([] { return PuzzleWindows().isEmpty(); }));
}

TEST(AboutForm, ScreenReadersAndKeyboardUsers)
{
    // The accessible texts are read before the window is shown, so they must already be set at
    // construction.
    QPointer<TfrmAbout> about = new TfrmAbout();
    auto *terms = about->findChild<QPlainTextEdit *>(QStringLiteral("mmoImprint"));
    ASSERT_NE(terms, nullptr);
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(terms);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Nutzungsbedingungen"));
    EXPECT_TRUE(access->state().readOnly);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(about->findChild<QLabel *>(QStringLiteral("imgLogo")))
                  ->text(QAccessible::Name),
              QStringLiteral("Lumaro Max"));

    about->show();
    about->activateWindow();
    // Only an active window hands keyboard focus to its widgets, which the focus and key checks
    // below rely on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    // The terms have the focus and scroll page by page with the keyboard.
    ASSERT_TRUE(QTest::qWaitFor([&] { return terms->hasFocus(); }));
    QScrollBar *bar = terms->verticalScrollBar();
    // The text must be longer than the view, or the paging below could not move the scroll bar at
    // all.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(terms, Qt::Key_PageDown);
    const int afterPage = bar->value();
    EXPECT_GT(afterPage, 0);
    // Ctrl+End moves the cursor to the very end of the text, scrolling further than the single
    // page before.
    QTest::keyClick(terms, Qt::Key_End, Qt::ControlModifier);
    EXPECT_GT(bar->value(), afterPage);
    EXPECT_TRUE(terms->textCursor().atEnd());
    EXPECT_TRUE(terms->viewport()->rect().contains(terms->cursorRect())) << "the last line is in view";

    // Escape closes the window and frees it.
    QTest::keyClick(terms, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }));
    // After a successful wait the pointer is null and deleting it does nothing. It frees the
    // window only if Escape left it alive.
    delete about.data();
}

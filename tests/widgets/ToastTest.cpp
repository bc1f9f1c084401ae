// Toasts: the measured label, its placement, and its life of 2.2 seconds
// (on the test's own clock: the fades are property animations).

#include "support/AnimationSupport.h"
#include "support/TestSupport.h"
#include "widgets/Toast.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMainWindow>
#include <gtest/gtest.h>

namespace {

// Each toast appears as a direct child named MainLayout of its window, so this list counts the
// toasts alive on that window.
QList<QWidget *> Toasts(QWidget *AWindow)
{
    QList<QWidget *> Out;
    for (QWidget *W : AWindow->findChildren<QWidget *>(QStringLiteral("MainLayout"), Qt::FindDirectChildrenOnly))
        Out << W;
    return Out;
}

// Each test starts with an 800 by 500 main window registered for toasts. Teardown runs the
// remaining animations and deferred deletions. Any toast left over afterwards shows it did not
// free itself.
class ToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window.resize(800, 500);
        Window.show();
        SetToastMainWindow(&Window);
    }
    void TearDown() override
    {
        SetToastMainWindow(nullptr);
        FinishAnimations(&Window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(Toasts(&Window).isEmpty()) << "a toast outlived its animations";
    }
    QMainWindow Window;
};

} // namespace

// Height is 1.8 times the one-line text height, and width is the text width plus that same amount.
// The label is centred at x 400, and at y 250, 50 or 450 for the three positions in a 500-high
// window.
TEST_F(ToastTest, LabelIsMeasuredOnOneLineAndPlacedByAlignment)
{
    const QString Text = QStringLiteral("Verbindung wurde erneut aufgebaut. ") + QString(20, QChar('x'));
    struct TCase {
        TToastPosition Position;
        qreal CentreY;
    } Cases[] = {{TToastPosition::Centre, 250}, {TToastPosition::Upper, 50}, {TToastPosition::Lower, 450}};
    for (const TCase &C : Cases) {
        // The toast is not deleted here; it frees itself once its animations end, which teardown
        // checks.
        auto *Toast = new TOneToast;
        Toast->Toast(Text, 18, C.Position, 0xFF808080, 0xFFFFFFFF);
        ASSERT_EQ(Toast->Form(), &Window);
        QWidget *Layout = Toast->ToastLayout();
        QFont Font = Layout->findChild<QLabel *>(QStringLiteral("ToastText"))->font();
        const QRectF Measured = QFontMetricsF(Font).boundingRect(
            QRectF(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Text);
        EXPECT_NEAR(Layout->height(), 1.8 * Measured.height(), 1.0);
        EXPECT_NEAR(Layout->width(), Measured.width() + 1.8 * Measured.height(), 1.0);
        EXPECT_GT(Layout->width(), 500);   // a long text that fits the window grows the label, no wrapping
        EXPECT_NEAR(Layout->geometry().center().x(), 400, 1.0);
        EXPECT_NEAR(Layout->geometry().center().y(), C.CentreY, 1.0);
        auto *Label = Layout->findChild<QLabel *>(QStringLiteral("ToastText"));
        EXPECT_EQ(Label->text(), Text);
        EXPECT_FALSE(Label->wordWrap());
    }
}

// In a 220-wide window the text wraps and the label stays inside the window; a wrapped height
// above 1.5 line heights proves more than one line.
TEST_F(ToastTest, AWindowNarrowerThanTheLineGetsTheTextInLines)
{
    QWidget Narrow;
    Narrow.resize(220, 480);   // the remote's size
    Narrow.show();
    SetToastMainWindow(&Narrow);
    const QString Text = QStringLiteral("\"Tatort: Die Rache an der Welt\" wird aufgezeichnet");
    auto *Toast = new TOneToast;
    Toast->Toast(Text, 18, TToastPosition::Centre, 0xFF808080, 0xFFFFFFFF);
    QWidget *Layout = Toast->ToastLayout();
    auto *Label = Layout->findChild<QLabel *>(QStringLiteral("ToastText"));
    EXPECT_TRUE(Label->wordWrap());
    EXPECT_GE(Layout->x(), 0);
    EXPECT_LE(Layout->geometry().right(), Narrow.width() - 1);
    // Every line of the text fits the label.
    const QRectF Lines = QFontMetricsF(Label->font()).boundingRect(
        QRectF(0, 0, Label->width(), 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Text);
    EXPECT_GE(Label->height() + 1, Lines.height());
    EXPECT_GT(Lines.height(), 1.5 * QFontMetricsF(Label->font()).height()) << "more than one line";
    // Teardown only checks Window, so this window's toast is finished and freed here before the
    // main window is registered again.
    FinishAnimations(&Narrow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetToastMainWindow(&Window);
}

// On the test's clock a toast fades in over 200 ms, stays fully opaque until 2000 ms, fades out
// over 200 ms and is gone at 2200 ms. A second toast shown at 1000 ms shares the first one's
// centre and lives until 3200 ms.
TEST_F(ToastTest, FadesInStaysFadesOutAndFreesItself)
{
    ShowToast(QStringLiteral("Sie sind nicht angemeldet."), 18, TToastPosition::Lower, 0xFF808080, 0xFFFFFFFF);
    ASSERT_EQ(Toasts(&Window).size(), 1);
    QPointer<QWidget> First = Toasts(&Window).first();
    auto *Opacity = qobject_cast<QGraphicsOpacityEffect *>(
        First->findChild<QWidget *>(QStringLiteral("ToastLayout"))->graphicsEffect());
    ASSERT_TRUE(Opacity);
    EXPECT_EQ(Opacity->opacity(), 0.0);
    // Animations move only through this helper, and deferred deletions need an explicit flush,
    // because no event loop runs.
    const auto Advance = [this](int AMs) {
        AdvanceAnimations(&Window, AMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // Times since the first toast; each step's state as a table.
    const struct {
        int At;
        double MinOpacity, MaxOpacity;
    } FirstLife[] = {
        {100, 0.4, 0.6},    // fading in
        {200, 1.0, 1.0},    // in
        {1000, 1.0, 1.0},
    };
    // Now holds the elapsed time, so the steps advance by 100, 100 and 800 ms.
    int Now = 0;
    for (const auto &Step : FirstLife) {
        Advance(Step.At - Now);
        Now = Step.At;
        ASSERT_FALSE(First.isNull()) << Now;
        EXPECT_GE(Opacity->opacity(), Step.MinOpacity) << Now;
        EXPECT_LE(Opacity->opacity(), Step.MaxOpacity) << Now;
    }

    // A second toast a second later overlaps the first and outlives it.
    ShowToast(QStringLiteral("Verbindung fehlgeschlagen."), 18, TToastPosition::Lower, 0xFF808080, 0xFFFFFFFF);
    ASSERT_EQ(Toasts(&Window).size(), 2);
    QPointer<QWidget> Second = Toasts(&Window).last();
    EXPECT_EQ(First->findChild<QWidget *>(QStringLiteral("ToastLayout"))->geometry().center().y(),
              Second->findChild<QWidget *>(QStringLiteral("ToastLayout"))->geometry().center().y());

    // Brings the first toast to 2000 ms, the last moment it must still be fully opaque.
    Advance(2000 - Now);
    EXPECT_EQ(Opacity->opacity(), 1.0) << "the fade-out began early";
    Advance(100);
    EXPECT_NEAR(Opacity->opacity(), 0.5, 0.1) << "fading out";
    Advance(99);
    EXPECT_FALSE(First.isNull()) << "gone before 2.2 s";
    // The last millisecond up to 2200 ms frees the first toast, while the second, 1200 ms old,
    // remains.
    Advance(1);
    EXPECT_TRUE(First.isNull()) << "still there after 2.2 s";
    EXPECT_FALSE(Second.isNull());
    Advance(999);   // the second toast at 2199 ms
    EXPECT_FALSE(Second.isNull());
    Advance(1);
    EXPECT_TRUE(Second.isNull());
}

// A toast on another window is deleted together with that window.
TEST_F(ToastTest, ClosingTheWindowTakesTheToastAlong)
{
    auto *Other = new QWidget;
    Other->resize(300, 200);
    Other->show();
    SetToastMainWindow(Other);
    QPointer<TOneToast> Toast = new TOneToast;
    Toast->Toast(QStringLiteral("x"), 18, TToastPosition::Centre, 0xFF808080, 0xFFFFFFFF);
    ASSERT_EQ(Toast->Form(), Other);
    delete Other;
    // Outside a running event loop deferred deletions need a nudge.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Toast.isNull());
}

// An active window wins over the registered main window; the toast centres in its 200-high area at
// y 100.
TEST_F(ToastTest, TheActiveWindowIsPreferred)
{
    QWidget Dialog;
    Dialog.resize(300, 200);
    Dialog.show();
    Dialog.activateWindow();
    if (!WaitFor([&] { return QApplication::activeWindow() == &Dialog; }, 1000))
        GTEST_SKIP() << "this platform does not activate windows";
    QPointer<TOneToast> Toast = new TOneToast;
    Toast->Toast(QStringLiteral("Verbindung fehlgeschlagen."), 18, TToastPosition::Centre, 0xFF808080, 0xFFFFFFFF);
    EXPECT_EQ(Toast->Form(), &Dialog);
    EXPECT_EQ(Toasts(&Dialog).size(), 1);
    EXPECT_NEAR(Toast->ToastLayout()->geometry().center().y(), 100, 1.0);
}

// With the main window hidden and no window active, the registered main window still gets the
// toast.
TEST_F(ToastTest, WithoutAnActiveWindowTheMainWindowShowsIt)
{
    Window.hide();
    ASSERT_TRUE(WaitFor([] { return QApplication::activeWindow() == nullptr; }, 1000));
    QPointer<TOneToast> Toast = new TOneToast;
    Toast->Toast(QStringLiteral("Sie sind nicht angemeldet."), 18, TToastPosition::Upper, 0xFF808080, 0xFFFFFFFF);
    EXPECT_EQ(Toast->Form(), &Window);
    EXPECT_EQ(Toasts(&Window).size(), 1);
}

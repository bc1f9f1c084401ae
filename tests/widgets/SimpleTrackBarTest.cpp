// The seek bar: clamping, which presses take hold, throttled notifications
// while dragging (on an injected clock), cancelling and keys.

#include "platform/DateTime.h"
#include "widgets/SimpleTrackBar.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Every test reads time from FNow through the tick override, so the drag throttle depends only on
// the test's own increments.
class TrackBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTickOverride([this] { return FNow; });
        Bar.resize(200, 10);
        Bar.SetAllowTrack(true);
        Bar.OnSeek = [this] { ++Seeks; };
    }
    void TearDown() override { SetTickOverride({}); }

    // A move carries no button but keeps the left one held, and a release holds none, as Qt
    // reports real input.
    void Mouse(QEvent::Type AType, qreal AX, qreal AY = 5)
    {
        const Qt::MouseButton Button = AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons Held = AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent Event(AType, QPointF(AX, AY), Bar.mapToGlobal(QPointF(AX, AY)), Button, Held, Qt::NoModifier);
        QApplication::sendEvent(&Bar, &Event);
    }
    void Key(int AKey)
    {
        QKeyEvent Event(QEvent::KeyPress, AKey, Qt::NoModifier);
        QApplication::sendEvent(&Bar, &Event);
    }

    uint64_t FNow = 1000000;
    TSimpleTrackBar Bar;
    int Seeks = 0;
};

} // namespace

TEST_F(TrackBarTest, PercentageIsClamped)
{
    for (auto [Given, Stored] : {std::pair{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}}) {
        Bar.SetPercentage(Given);
        EXPECT_FLOAT_EQ(Bar.Percentage(), Stored);
    }
}

// At 0.5 of 200 px the position is x 100. Without a knob a press holds only within 4 px of it: 104
// and 96 hold, 105 does not. A knob of radius 6 lets presses at 20 and 199 hold alike. A held
// press moves the bar to x / 200, so 104 gives 0.52, and the release notifies once.
TEST_F(TrackBarTest, PressTakesHoldNearThePositionOrWithAKnob)
{
    struct TCase {
        float Ball;
        qreal X;           // position is at x = 100, control height 10
        bool Holds;
    } Cases[] = {
        {0, 104, true}, {0, 96, true}, {0, 105, false}, {0, 20, false}, {6, 20, true}, {6, 199, true},
    };
    for (const TCase &C : Cases) {
        Bar.SetPercentage(0.5f);
        Bar.SetBallRadius(C.Ball);
        Mouse(QEvent::MouseButtonPress, C.X);
        EXPECT_EQ(Bar.IsSeeking(), C.Holds) << C.Ball << " " << C.X;
        EXPECT_FLOAT_EQ(Bar.Percentage(), C.Holds ? float(C.X / 200) : 0.5f);
        EXPECT_EQ(Seeks, 0);   // no notification on the press itself
        Mouse(QEvent::MouseButtonRelease, C.X);
        EXPECT_EQ(Seeks, C.Holds ? 1 : 0);
        Seeks = 0;
    }
}

// Two seconds at one notification per 400 ms allow at most five. The last move is at 10 + 2000 /
// 20 = 110, so the bar ends at 0.55, and the release adds exactly one notification.
TEST_F(TrackBarTest, DraggingNotifiesAtMostEvery400ms)
{
    Bar.SetBallRadius(5);
    Mouse(QEvent::MouseButtonPress, 10);
    // A two-second drag with a move every 10 ms.
    for (int Ms = 10; Ms <= 2000; Ms += 10) {
        FNow += 10;
        Mouse(QEvent::MouseMove, 10 + Ms / 20.0);
    }
    EXPECT_LE(Seeks, 5);
    EXPECT_GE(Seeks, 4);
    EXPECT_FLOAT_EQ(Bar.Percentage(), float(110.0 / 200));
    const int DuringDrag = Seeks;
    Mouse(QEvent::MouseButtonRelease, 110);
    EXPECT_EQ(Seeks, DuringDrag + 1);
    EXPECT_FALSE(Bar.IsSeeking());
}

// The press at 50 sets 0.25; after the cancel the bar ignores the later move and release, keeps
// 0.25 and never calls OnSeek, even after a second has passed.
TEST_F(TrackBarTest, LeavingOrLosingFocusCancelsWithoutNotification)
{
    Bar.SetBallRadius(5);
    for (QEvent::Type Cancel : {QEvent::Leave, QEvent::FocusOut}) {
        Mouse(QEvent::MouseButtonPress, 50);
        ASSERT_TRUE(Bar.IsSeeking());
        if (Cancel == QEvent::Leave) {
            QEvent Event(QEvent::Leave);
            QApplication::sendEvent(&Bar, &Event);
        } else {
            QFocusEvent Event(QEvent::FocusOut);
            QApplication::sendEvent(&Bar, &Event);
        }
        EXPECT_FALSE(Bar.IsSeeking());
        FNow += 1000;
        Mouse(QEvent::MouseMove, 150);
        Mouse(QEvent::MouseButtonRelease, 150);
        EXPECT_EQ(Seeks, 0);
        EXPECT_FLOAT_EQ(Bar.Percentage(), 0.25f);
    }
}

TEST_F(TrackBarTest, DraggingOffTheBarCancelsWithoutNotification)
{
    // The bar holds the mouse during a drag, so it sees the pointer leave as
    // moves outside itself, never as a leave event.
    Bar.SetBallRadius(5);
    // One exit past each edge of the 200 by 10 bar: right, left, above and below.
    const QPointF exits[] = {{250, 5}, {-30, 5}, {100, -20}, {100, 40}};
    for (const QPointF &exit : exits) {
        Seeks = 0;
        Bar.SetPercentage(0.25f);
        Mouse(QEvent::MouseButtonPress, 50);
        ASSERT_TRUE(Bar.IsSeeking());
        // A second passes, so the throttle alone would not hold back a notification.
        FNow += 1000;
        Mouse(QEvent::MouseMove, exit.x(), exit.y());
        EXPECT_FALSE(Bar.IsSeeking()) << exit.x() << "," << exit.y();
        Mouse(QEvent::MouseButtonRelease, exit.x(), exit.y());
        EXPECT_EQ(Seeks, 0) << exit.x() << "," << exit.y();
        EXPECT_FLOAT_EQ(Bar.Percentage(), 0.25f);
    }
}

// Each arrow key moves by 0.05 and the result is clamped, so 0.98 plus one step stops at 1.0.
TEST_F(TrackBarTest, ArrowKeysStepWithoutNotification)
{
    Bar.SetPercentage(0.5f);
    Key(Qt::Key_Right);
    EXPECT_NEAR(Bar.Percentage(), 0.55f, 1e-6);
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);
    EXPECT_NEAR(Bar.Percentage(), 0.45f, 1e-6);
    Bar.SetPercentage(0.98f);
    Key(Qt::Key_Right);
    EXPECT_FLOAT_EQ(Bar.Percentage(), 1.0f);
    EXPECT_EQ(Seeks, 0);

    // With tracking off, both the left key and a press leave the bar at 1.0, and no seek starts.
    Bar.SetAllowTrack(false);   // without tracking, neither keys nor mouse move it
    Key(Qt::Key_Left);
    Bar.SetBallRadius(5);
    Mouse(QEvent::MouseButtonPress, 20);
    EXPECT_FLOAT_EQ(Bar.Percentage(), 1.0f);
    EXPECT_FALSE(Bar.IsSeeking());
}

// At 100% a radius-6 knob is drawn at 200 - 6 = 194 so it stays inside. A slider height of 4 in a
// 20-high control covers only rows 8 to 11, so row 2 is not fill. With height 0 the bar fills the
// whole height: x 10 lies in the filled quarter and x 150 in the back.
TEST_F(TrackBarTest, PaintsFillBackAndAKnobInsideTheControl)
{
    Bar.resize(200, 20);
    Bar.SetSliderHeight(4);
    Bar.SetPercentage(1.0f);
    Bar.SetBallRadius(6);
    QImage Shot = Bar.grab().toImage();
    EXPECT_EQ(Shot.pixel(50, 10), 0xFF51AAFFu);                 // fill left of the knob
    EXPECT_EQ(Shot.pixel(193, 10), 0xFFFFFFFFu);                // knob pulled inside at x = 194
    EXPECT_NE(Shot.pixel(50, 2), 0xFF51AAFFu);                  // the bar is 4 high, centred
    Bar.SetPercentage(0.25f);
    Bar.SetBallRadius(0);
    Bar.SetSliderHeight(0);                                     // 0: the whole height
    Shot = Bar.grab().toImage();
    EXPECT_EQ(Shot.pixel(10, 1), 0xFF51AAFFu);
    EXPECT_EQ(Shot.pixel(150, 18), 0xFFD3D3D3u);
}

// The playing control: timer pacing, looping, frame selection, wrap modes
// and the program's own spinner resource.

#include "platform/DateTime.h"
#include "support/GIFTestWriter.h"
#include "support/TestSupport.h"
#include "widgets/GIFImage.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Builds an 8 by 8 GIF whose frames are filled with palette index I % 4, so frame 0 is black, 1
// red, 2 green and 3 blue, each with the same delay in hundredths of a second.
QByteArray Animation(int AFrames, int ADelayCs)
{
    TTestGif Gif{8, 8, {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}};
    for (int I = 0; I < AFrames; ++I) {
        TTestFrame F;
        F.Width = F.Height = 8;
        F.Pixels.assign(64, quint8(I % 4));
        F.DelayCs = ADelayCs;
        Gif.Frames.push_back(F);
    }
    return BuildGif(Gif);
}

} // namespace

// One frame is not enough to play; a second Play while already playing leaves the count of OnPlay
// calls at one.
TEST(TGIFImage, PlayNeedsTwoFrames)
{
    TGIFImage Image;
    int Plays = 0;
    Image.OnPlay = [&] { ++Plays; };
    ASSERT_TRUE(Image.LoadFromData(Animation(1, 5)));
    Image.Play();
    EXPECT_FALSE(Image.IsPlaying());
    ASSERT_TRUE(Image.LoadFromData(Animation(2, 5)));
    Image.Play();
    EXPECT_TRUE(Image.IsPlaying());
    Image.Play();   // already playing
    EXPECT_EQ(Plays, 1);
}

// The interval is the delay in milliseconds less the render time, divided by the speed. For
// example, 10 cs at speed 2 with 10 ms rendering gives (100 - 10) / 2 = 45. Speed 0 is raised to
// 0.1, so 50 / 0.1 = 500. Rendering longer than the delay gives the floor of 1.
TEST(TGIFImage, FrameTimeIsDelayLessRenderTimeOverSpeed)
{
    struct TCase {
        int DelayCs;
        double Speed;
        uint64_t RenderMs;   // what the program's clock says rendering took
        int Expected;
    } Cases[] = {
        {5, 1.0, 0, 50},
        {5, 1.0, 7, 43},
        {0, 1.0, 0, 65},     // no delay: the usual 65 ms
        {10, 2.0, 10, 45},
        {5, 0.0, 0, 500},    // the speed's floor of 0.1
        {5, 1.0, 80, 1},     // rendering took longer than the delay: at once
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Expected);
        // Each frame step reads the clock before and after rendering.
        uint64_t Now = 1000000;
        int Reads = 0;
        // Clears the clock override on every exit from the loop body, including a failed ASSERT.
        struct TRestore {
            ~TRestore() { SetTickOverride({}); }
        } Restore;
        // Each clock read moves the clock on by RenderMs, so the reads before and after one step's
        // rendering differ by exactly that.
        SetTickOverride([&] {
            ++Reads;
            Now += C.RenderMs;
            return Now;
        });
        TGIFImage Image;
        ASSERT_TRUE(Image.LoadFromData(Animation(3, C.DelayCs)));
        Image.SetSpeed(C.Speed);
        Image.Play();
        // Every frame has the same delay, so each step sets the same time.
        EXPECT_TRUE(WaitFor([&] { return Reads >= 2; }, 2000));
        EXPECT_EQ(Image.TimerInterval(), C.Expected);
        Image.Stop();
    }
}

// Values below 0.1, zero and negatives included, are stored as 0.1; larger ones are kept as given.
TEST(TGIFImage, SpeedHasAFloor)
{
    TGIFImage Image;
    for (auto [Given, Stored] : {std::pair{0.0, 0.1}, {-3.0, 0.1}, {0.05, 0.1}, {0.1, 0.1}, {2.5, 2.5}}) {
        Image.SetSpeed(Given);
        EXPECT_DOUBLE_EQ(Image.Speed(), Stored);
    }
}

// With a 1 cs delay the three frames run out quickly; after the single OnStop the index reads 0
// while the bitmap still holds frame 2's rendering.
TEST(TGIFImage, WithoutLoopPlaybackStopsOnTheLastFrame)
{
    TGIFImage Image;
    ASSERT_TRUE(Image.LoadFromData(Animation(3, 1)));
    Image.SetLoop(false);
    int Stops = 0;
    Image.OnStop = [&] { ++Stops; };
    Image.Play();
    ASSERT_TRUE(WaitFor([&] { return !Image.IsPlaying(); }, 2000));
    EXPECT_EQ(Stops, 1);
    EXPECT_EQ(Image.ActiveFrame(), 0);
    EXPECT_EQ(Image.Bitmap(), Image.GIFData().Render(2));   // the last frame stays

    Image.SetLoop(true);
    Image.Play();
    // Reaching frame 2 and then frame 0 while still playing shows the loop wrapped instead of
    // stopping.
    ASSERT_TRUE(WaitFor([&] { return Image.ActiveFrame() == 2; }, 2000));
    ASSERT_TRUE(WaitFor([&] { return Image.ActiveFrame() == 0; }, 2000));
    EXPECT_TRUE(Image.IsPlaying());   // wrapped around
}

// With no frames any index reads 0; with four frames indices clamp to 0..3, so 99 becomes 3, and
// the bitmap follows the clamped frame.
TEST(TGIFImage, ActiveFrameIsClamped)
{
    TGIFImage Image;
    Image.SetActiveFrame(4);
    EXPECT_EQ(Image.ActiveFrame(), 0);   // no frames
    ASSERT_TRUE(Image.LoadFromData(Animation(4, 5)));
    for (auto [Given, Stored] : {std::pair{-5, 0}, {2, 2}, {99, 3}}) {
        Image.SetActiveFrame(Given);
        EXPECT_EQ(Image.ActiveFrame(), Stored);
        EXPECT_EQ(Image.Bitmap().pixel(0, 0), Image.GIFData().Render(Stored).pixel(0, 0));
    }
}

// Autoplay is off so loading does not start playback; the new data resets to frame 0, whose pixels
// are black.
TEST(TGIFImage, NewDataStopsAndShowsTheFirstFrame)
{
    TGIFImage Image;
    Image.SetAutoPlay(false);
    ASSERT_TRUE(Image.LoadFromData(Animation(4, 5)));
    Image.SetActiveFrame(3);
    int Changes = 0;
    Image.OnChange = [&] { ++Changes; };
    ASSERT_TRUE(Image.LoadFromData(Animation(3, 5)));
    EXPECT_GE(Changes, 1);
    EXPECT_EQ(Image.ActiveFrame(), 0);
    EXPECT_FALSE(Image.IsPlaying());
    EXPECT_EQ(Image.Bitmap().pixel(0, 0), qRgb(0, 0, 0));
}

// Autoplay is on by default, so showing the widget starts playback and hiding stops it; with
// autoplay off, showing does nothing.
TEST(TGIFImage, ShowingPlaysAndHidingStops)
{
    TGIFImage Image;
    ASSERT_TRUE(Image.LoadFromData(Animation(3, 5)));
    EXPECT_FALSE(Image.IsPlaying());
    Image.show();
    EXPECT_TRUE(Image.IsPlaying());
    Image.hide();
    EXPECT_FALSE(Image.IsPlaying());
    Image.SetAutoPlay(false);
    Image.show();
    EXPECT_FALSE(Image.IsPlaying());
}

// The area is 100 by 100 at display scale 2. Original halves the 200 by 100 frame to 100 by 50,
// and Fit scales it to width 100 centred at y 25. Center keeps 200 by 100 at x (100 - 200) / 2 =
// -50. Place shrinks the big frame like Fit but leaves the 40 by 20 one at its size, centred at
// (30, 40), while Fit enlarges it.
TEST(TGIFImage, WrapModesPlaceTheFrame)
{
    TTestGif Gif{200, 100, {qRgb(1, 2, 3), qRgb(4, 5, 6)}};
    TTestFrame F;
    F.Width = 200;
    F.Height = 100;
    F.Pixels.assign(20000, 1);
    Gif.Frames = {F};
    TGIFImage Big;
    ASSERT_TRUE(Big.LoadFromData(BuildGif(Gif)));
    Gif.Width = 40;
    Gif.Height = 20;
    Gif.Frames[0].Width = 40;
    Gif.Frames[0].Height = 20;
    Gif.Frames[0].Pixels.assign(800, 1);
    TGIFImage Small;
    ASSERT_TRUE(Small.LoadFromData(BuildGif(Gif)));
    const QRectF Area(0, 0, 100, 100);
    struct TCase {
        TGIFImage *Image;
        TImageWrapMode Mode;
        QRectF Expected;
    } Cases[] = {
        {&Big, TImageWrapMode::Original, QRectF(0, 0, 100, 50)},   // at display scale 2
        {&Big, TImageWrapMode::Fit, QRectF(0, 25, 100, 50)},
        {&Big, TImageWrapMode::Stretch, QRectF(0, 0, 100, 100)},
        {&Big, TImageWrapMode::Tile, QRectF(0, 0, 200, 100)},
        {&Big, TImageWrapMode::Center, QRectF(-50, 0, 200, 100)},
        {&Big, TImageWrapMode::Place, QRectF(0, 25, 100, 50)},
        {&Small, TImageWrapMode::Fit, QRectF(0, 25, 100, 50)},
        {&Small, TImageWrapMode::Place, QRectF(30, 40, 40, 20)},
        {&Small, TImageWrapMode::Center, QRectF(30, 40, 40, 20)},
    };
    for (const TCase &C : Cases) {
        C.Image->SetWrapMode(C.Mode);
        EXPECT_EQ(C.Image->TargetRect(Area, 2.0), C.Expected) << int(C.Mode);
    }

    // Painting: the fill shows around a fitted frame.
    Small.resize(100, 100);
    // The fitted frame covers rows 25 to 75 of the 100-high widget, so row 5 shows the white fill
    // and the middle shows palette colour 1.
    Small.SetFill(QBrush(Qt::white));
    Small.SetWrapMode(TImageWrapMode::Fit);
    const QImage Shot = Small.grab().toImage();
    EXPECT_EQ(Shot.pixel(50, 5), qRgb(255, 255, 255));
    EXPECT_EQ(Shot.pixel(50, 50), qRgb(4, 5, 6));
}

// Loads through a stream from the Qt resource; once shown, playback must reach frame 1 within two
// seconds.
TEST(TGIFImage, TheSpinnerResourcePlays)
{
    QFile Resource(QStringLiteral(":/pictures/spinner.gif"));
    ASSERT_TRUE(Resource.open(QIODevice::ReadOnly));
    TGIFImage Image;
    ASSERT_TRUE(Image.LoadFromStream(Resource));
    EXPECT_EQ(Image.GIFData().ScreenWidth(), 200);
    EXPECT_EQ(Image.GIFData().ScreenHeight(), 200);
    EXPECT_GE(Image.GIFData().FrameCount(), 2);
    Image.resize(100, 100);
    Image.show();
    EXPECT_TRUE(Image.IsPlaying());
    EXPECT_TRUE(WaitFor([&] { return Image.ActiveFrame() == 1; }, 2000));
}

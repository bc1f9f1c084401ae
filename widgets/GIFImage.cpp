/*
 * Plays the frames of a TGIFData in a widget. Loading or clearing the document calls Changed,
 * which reaches DataChanged: playback stops, frame 0 is rendered, and playback restarts when
 * auto-play is on and the widget is visible. Play starts a timer whose Tick renders the next frame
 * into FBitmap and sets the timer to that frame's delay less the rendering time; showing and
 * hiding the widget start and stop it. paintEvent places FBitmap by the wrap mode through
 * TargetRect.
 */
#include "widgets/GIFImage.h"

#include "platform/DateTime.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

void TGIFImageData::Changed()
{
    if (FOwner)
        FOwner->DataChanged();
}

TGIFImage::TGIFImage(QWidget *AParent)
    : QWidget(AParent), FGIFData(this)
{
    FPlayer.setTimerType(Qt::PreciseTimer);
    connect(&FPlayer, &QTimer::timeout, this, [this] { Tick(); });
}

TGIFImage::~TGIFImage()
{
    FPlayer.stop();
}

void TGIFImage::Play()
{
    // A single frame or an empty document leaves nothing to animate, so no timer runs.
    if (IsPlaying() || FGIFData.FrameCount() < 2 || FGIFData.IsEmpty())
        return;
    // The first Tick comes after 1 ms; from then on each Tick sets its own interval.
    FPlayer.start(1);
    if (OnPlay)
        OnPlay();
}

void TGIFImage::Stop()
{
    FPlayer.stop();
    if (OnStop)
        OnStop();
}

void TGIFImage::RenderActive()
{
    FGIFData.Render(FActiveFrame, FBitmap);
    update();
}

void TGIFImage::SetActiveFrame(int AValue)
{
    const int Count = FGIFData.FrameCount();
    // Clamps into the frames that exist: with 5 frames, 9 becomes 4; with none, 0.
    FActiveFrame = Count == 0 ? 0 : std::clamp(AValue, 0, Count - 1);
    RenderActive();
}

void TGIFImage::SetDisableInterpolation(bool AValue)
{
    if (FDisableInterpolation != AValue) {
        FDisableInterpolation = AValue;
        update();
    }
}

void TGIFImage::SetFill(const QBrush &AValue)
{
    FFill = AValue;
    update();
}

void TGIFImage::SetSpeed(double AValue)
{
    // The floor of 0.1 keeps Tick's division by the speed from reaching zero.
    FSpeed = std::max(AValue, 0.1);
}

void TGIFImage::SetWrapMode(TImageWrapMode AValue)
{
    if (FWrapMode != AValue) {
        FWrapMode = AValue;
        update();
    }
}

void TGIFImage::DataChanged()
{
    Stop();
    FActiveFrame = 0;
    RenderActive();
    if (OnChange)
        OnChange();
    if (FAutoPlay && isVisible())
        Play();
}

void TGIFImage::Tick()
{
    const int Count = FGIFData.FrameCount();
    const int Current = std::min(FActiveFrame, Count - 1);
    int Next = Current < 0 ? 1 : Current + 1;
    // Wraps to 0 after the last frame; without looping, playback stops there instead, with OnStop.
    if (Next > Count - 1) {
        Next = 0;
        if (!FLoop) {
            FActiveFrame = 0;
            FPlayer.stop();
            if (OnStop)
                OnStop();
            return;   // the last frame stays on screen
        }
    }
    FActiveFrame = Next;
    // On the program's clock, so that tests can say how long rendering took.
    const uint64_t Started = TickCount();
    FGIFData.Render(Next, FBitmap);
    update();
    const TGIFFrame *Frame = FGIFData.GetFrame(Next);
    const double Spent = double(TickCount() - Started);
    const double Delay = Frame ? Frame->Delay() : 0;
    // Example: delay 100 ms, 20 ms spent rendering, speed 2 gives (100 - 20) / 2 = 40 ms;
    // rendering that outlasts the delay still leaves at least 1 ms.
    FPlayer.setInterval(std::max(1, int(std::lround((Delay - Spent) / FSpeed))));
}

void TGIFImage::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    if (FGIFData.IsEmpty())
        return;
    SetActiveFrame(FActiveFrame);
    if (FAutoPlay)
        Play();
}

void TGIFImage::hideEvent(QHideEvent *AEvent)
{
    QWidget::hideEvent(AEvent);
    if (IsPlaying())
        Stop();
}

QRectF TGIFImage::TargetRect(const QRectF &ARect, qreal AScreenScale) const
{
    const QSizeF Own(FBitmap.width(), FBitmap.height());
    auto Centered = [&](const QSizeF &ASize) {
        return QRectF(ARect.center().x() - ASize.width() / 2, ARect.center().y() - ASize.height() / 2,
                      ASize.width(), ASize.height());
    };
    auto Fitted = [&] {
        if (Own.isEmpty())
            return QRectF();
        return Centered(Own.scaled(ARect.size(), Qt::KeepAspectRatio));
    };
    switch (FWrapMode) {
    case TImageWrapMode::Original:
        // Divides by the screen scale so the image shows at one screen pixel per image pixel: a
        // 200-pixel-wide frame on a scale of 2 takes 100 units.
        return QRectF(ARect.topLeft(), Own / (AScreenScale > 0 ? AScreenScale : 1.0));
    case TImageWrapMode::Fit:
        return Fitted();
    case TImageWrapMode::Stretch:
        return ARect;
    case TImageWrapMode::Tile:
        return QRectF(ARect.topLeft(), Own);
    case TImageWrapMode::Center:
        return Centered(Own);
    case TImageWrapMode::Place:
        // Place centres a frame that fits and scales down one that does not.
        if (Own.width() > ARect.width() || Own.height() > ARect.height())
            return Fitted();
        return Centered(Own);
    }
    return ARect;
}

void TGIFImage::paintEvent(QPaintEvent *)
{
    QPainter Painter(this);
    const QRectF Area = rect();
    if (FFill.style() != Qt::NoBrush)
        Painter.fillRect(Area, FFill);
    if (FBitmap.isNull())
        return;
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, !FDisableInterpolation);
    Painter.setClipRect(Area);
    const QRectF Target = TargetRect(Area, devicePixelRatioF());
    if (FWrapMode == TImageWrapMode::Tile) {
        // A zero-sized tile would never advance the loops below.
        if (Target.width() <= 0 || Target.height() <= 0)
            return;
        for (qreal Y = Area.top(); Y < Area.bottom(); Y += Target.height())
            for (qreal X = Area.left(); X < Area.right(); X += Target.width())
                Painter.drawImage(QRectF(QPointF(X, Y), Target.size()), FBitmap);
        return;
    }
    Painter.drawImage(Target, FBitmap);
}

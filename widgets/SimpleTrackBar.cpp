/*
 * A horizontal bar holding a fraction from 0 to 1: the part left of it is drawn in the fill
 * colour, the rest in the back colour, with an optional white round knob. Pressing and dragging
 * with the mouse set the fraction and raise OnSeek through Seek at most once per SeekInterval
 * during the drag and once on release; FPressed marks a drag in progress and is cleared on leaving
 * the bar or losing focus. The arrow keys move the fraction by 0.05 without raising OnSeek.
 */
#include "widgets/SimpleTrackBar.h"

#include "platform/DateTime.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TSimpleTrackBar::TSimpleTrackBar(QWidget *AParent)
    : QWidget(AParent)
{
    setFocusPolicy(Qt::StrongFocus);
    resize(100, 10);
}

void TSimpleTrackBar::SetPercentage(float AValue)
{
    const float Value = std::clamp(AValue, 0.0f, 1.0f);
    if (Value != FPercentage) {
        FPercentage = Value;
        update();
    }
}

void TSimpleTrackBar::SetFillColor(TAlphaColor AValue)
{
    FFillColor = AValue;
    update();
}

void TSimpleTrackBar::SetBackColor(TAlphaColor AValue)
{
    FBackColor = AValue;
    update();
}

void TSimpleTrackBar::SetSliderHeight(float AValue)
{
    FSliderHeight = AValue;
    update();
}

void TSimpleTrackBar::SetBallRadius(float AValue)
{
    FBallRadius = AValue;
    update();
}

void TSimpleTrackBar::paintEvent(QPaintEvent *)
{
    QPainter Painter(this);
    const qreal W = width();
    const qreal H = height();
    const qreal P = FPercentage;
    const qreal R = FBallRadius;
    const qreal Bar = FSliderHeight == 0 ? H : FSliderHeight;
    // Centred on the bar actually drawn, so that height 0 fills the control.
    const qreal Top = (H - Bar) / 2;
    const qreal X = W * P;
    Painter.setPen(Qt::NoPen);
    // The fill stops where the knob begins so that a translucent fill colour
    // does not show through the knob's edge.
    Painter.fillRect(QRectF(0, Top, std::max<qreal>(0, X - R), Bar), ToQColor(FFillColor));
    Painter.fillRect(QRectF(X, Top, W - X, Bar), ToQColor(FBackColor));
    if (R != 0) {
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setBrush(Qt::white);
        // The knob stays inside the control: with width 100 and radius 6, an X of 2 draws it at 6;
        // when the control is narrower than the knob, the bounds meet at the middle.
        const qreal Cx = std::clamp(X, std::min(R, W / 2), std::max(W - R, W / 2));
        Painter.drawEllipse(QPointF(Cx, H / 2), R, R);
    }
}

void TSimpleTrackBar::Seek()
{
    if (OnSeek)
        OnSeek();
}

void TSimpleTrackBar::mousePressEvent(QMouseEvent *AEvent)
{
    if (!FAllowTrack) {
        QWidget::mousePressEvent(AEvent);
        return;
    }
    // Starting the clock at the press makes the first drag notification wait a full SeekInterval.
    FLastTick = TickCount();
    const qreal X = AEvent->position().x();
    const qreal W = width();
    // With a knob any press jumps to the click; without one, the press must land within half the
    // control's height of the current position.
    if (FBallRadius > 0 || std::abs(X - W * FPercentage) < height() / 2.0) {
        FPressed = true;
        SetPercentage(W > 0 ? float(X / W) : 0.0f);
    }
    AEvent->accept();
}

void TSimpleTrackBar::mouseMoveEvent(QMouseEvent *AEvent)
{
    if (!FAllowTrack || !FPressed) {
        QWidget::mouseMoveEvent(AEvent);
        return;
    }
    // While a button is held the bar keeps receiving the mouse and no leave
    // event comes, so leaving the bar is seen here: seeking ends without a
    // notification, also none on the release that follows.
    if (!rect().contains(AEvent->position().toPoint())) {
        FPressed = false;
        return;
    }
    const qreal W = width();
    SetPercentage(W > 0 ? float(AEvent->position().x() / W) : 0.0f);
    if (TickCount() - FLastTick > SeekInterval) {
        Seek();
        FLastTick = TickCount();
    }
}

void TSimpleTrackBar::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (!FAllowTrack) {
        QWidget::mouseReleaseEvent(AEvent);
        return;
    }
    if (FPressed) {
        FPressed = false;
        Seek();
    }
}

void TSimpleTrackBar::leaveEvent(QEvent *AEvent)
{
    // Clearing the drag flag here and on focus loss means a later release raises no OnSeek.
    FPressed = false;
    QWidget::leaveEvent(AEvent);
}

void TSimpleTrackBar::focusOutEvent(QFocusEvent *AEvent)
{
    FPressed = false;
    QWidget::focusOutEvent(AEvent);
}

void TSimpleTrackBar::keyPressEvent(QKeyEvent *AEvent)
{
    if (FAllowTrack && AEvent->key() == Qt::Key_Left) {
        SetPercentage(FPercentage - 0.05f);
        return;
    }
    if (FAllowTrack && AEvent->key() == Qt::Key_Right) {
        SetPercentage(FPercentage + 0.05f);
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

/*
 * Paints the about window's picture from gradients, sine-wave outlines and curved paths. The parts
 * are a sky with two bands of hills and a turbine mast, a three-bladed rotor turned by its angle,
 * a low sun that reports double clicks through a callback, and a translucent strip of ground.
 * AddHoverGlow attaches a helper that turns a drop-shadow effect on while the mouse is over a
 * widget.
 */
#include "windows/AboutParts.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// An evening over rolling hills; the colours belong to the picture only.
constexpr QRgb SkyTop = 0xFF14213D;
constexpr QRgb SkyMiddle = 0xFF3B4F7F;
constexpr QRgb SkyHorizon = 0xFFE59A62;
constexpr QRgb FarHills = 0xFF3E5A66;
constexpr QRgb NearHills = 0xFF2D4A3E;
constexpr QRgb GroundTop = 0xFF2F5A32;
constexpr QRgb GroundBottom = 0xFF17301C;
constexpr QRgb TurbineWhite = 0xFFE8ECF0;
constexpr QRgb SunCore = 0xFFFFE58A;
constexpr QRgb SunEdge = 0xFFFFB547;

// A glow shown only while the mouse is over the widget.
class THoverGlow : public QObject {
public:
    // Parented to the widget, so the helper is destroyed with it. A widget holds one graphics
    // effect, so the glow replaces any effect set earlier. The shadow has no offset, so it spreads
    // evenly as a halo.
    THoverGlow(QWidget *AWidget, const QColor &AColor)
        : QObject(AWidget)
    {
        FEffect = new QGraphicsDropShadowEffect(AWidget);
        FEffect->setColor(AColor);
        FEffect->setOffset(0, 0);
        FEffect->setBlurRadius(24);
        FEffect->setEnabled(false);
        AWidget->setGraphicsEffect(FEffect);
        AWidget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // Enter turns the glow on and Leave turns it off; the event is not consumed, because the
        // base filter result is returned.
        if (AEvent->type() == QEvent::Enter)
            FEffect->setEnabled(true);
        else if (AEvent->type() == QEvent::Leave)
            FEffect->setEnabled(false);
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QGraphicsDropShadowEffect *FEffect;
};

} // namespace

void AddHoverGlow(QWidget *AWidget, const QColor &AColor)
{
    // No pointer is kept; the widget owns the helper through its QObject parent.
    new THoverGlow(AWidget, AColor);
}

TAboutLandscape::TAboutLandscape(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("imgBackground"));
    // The sky fill covers every pixel, which is what an opaque paint event requires.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TAboutLandscape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    // The gradient ends at 85 percent of the height; below that the horizon colour continues,
    // under the hills and the ground.
    QLinearGradient sky(0, 0, 0, h * 0.85);
    sky.setColorAt(0, QColor::fromRgba(SkyTop));
    sky.setColorAt(0.55, QColor::fromRgba(SkyMiddle));
    sky.setColorAt(1, QColor::fromRgba(SkyHorizon));
    painter.fillRect(rect(), sky);

    auto hills = [&](double ABase, double AAmplitude, double APhase, QRgb AColor) {
        QPainterPath path(QPointF(0, h));
        // Samples every 6 pixels. The weights 0.6 and 0.4 sum to 1, so the outline stays within
        // one amplitude of its base. In a 414-pixel window the far band runs from about y 286 to
        // 327 and the near band from about 329 to 358. The final lineTo to (w, h) closes the shape
        // even when w is not a multiple of 6.
        for (int x = 0; x <= int(w); x += 6) {
            const double y = ABase - AAmplitude * (0.6 * std::sin(x / w * 5.1 + APhase) + 0.4 * std::sin(x / w * 11.3 + 2 * APhase));
            path.lineTo(x, y);
        }
        path.lineTo(w, h);
        path.closeSubpath();
        painter.fillPath(path, QColor::fromRgba(AColor));
    };
    hills(h * 0.74, h * 0.05, 0.7, FarHills);
    hills(h * 0.83, h * 0.035, 2.3, NearHills);

    // The turbine's mast, tapering from the ground to the rotor's hub.
    if (!FHub.isNull()) {
        // A null hub at (0, 0) means none was set, and then no mast is drawn. The mast is 4 pixels
        // wide at the hub and 9 at the bottom, and it is drawn after the hills so it stands in
        // front of them.
        QPolygonF mast;
        mast << QPointF(FHub.x() - 2, FHub.y()) << QPointF(FHub.x() + 2, FHub.y())
             << QPointF(FHub.x() + 4.5, h) << QPointF(FHub.x() - 4.5, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(TurbineWhite));
        painter.drawPolygon(mast);
    }
}

TAboutRotor::TAboutRotor(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("imgRotor"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TAboutRotor::SetAngle(qreal AValue)
{
    FAngle = AValue;
    // Repaints on every change, because the rotor animation sets the angle continuously.
    update();
}

void TAboutRotor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The radius stays one pixel inside the widget, so a 68-pixel square gives blades 33 pixels
    // long.
    const double radius = std::min(width(), height()) / 2.0 - 1;
    painter.translate(width() / 2.0, height() / 2.0);
    // Rotating about the centre turns the whole rotor. Each blade is a closed pair of curves from
    // the hub to a tip pointing straight up, and a further turn of 120 degrees before each next
    // blade gives three evenly spaced blades.
    painter.rotate(FAngle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(TurbineWhite));
    for (int blade = 0; blade < 3; ++blade) {
        QPainterPath path;
        path.moveTo(-2.5, 0);
        path.cubicTo(-5, -radius * 0.35, -2.5, -radius * 0.8, 0, -radius);
        path.cubicTo(1.5, -radius * 0.7, 3, -radius * 0.3, 2.5, 0);
        path.closeSubpath();
        painter.drawPath(path);
        painter.rotate(120);
    }
    // The hub disc is drawn last, over the roots of the blades.
    painter.drawEllipse(QPointF(0, 0), 4, 4);
}

TAboutSun::TAboutSun(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("imgSun"));
    AddHoverGlow(this, QColor::fromRgba(GlowColor));
}

void TAboutSun::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A low sun: the disc above, its shimmer on the haze below.
    const double d = width() - 3;
    // For a 25 by 50 widget the disc is 22 pixels across and runs from y 2 to y 24, starting at x
    // 1.5.
    const QRectF disc((width() - d) / 2, 2, d, d);
    QRadialGradient fill(disc.center(), d / 2);
    fill.setColorAt(0, QColor::fromRgba(SunCore));
    fill.setColorAt(1, QColor::fromRgba(SunEdge));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    // The shimmer fades from alpha 150 at the bottom of the disc to transparent at the bottom of
    // the widget. It fills a 6-pixel bar from 3 pixels below the disc to 1 pixel above the edge: y
    // 27 to 49 in the same example.
    QLinearGradient shimmer(0, disc.bottom(), 0, height());
    QColor edge = QColor::fromRgba(SunEdge);
    edge.setAlpha(150);
    shimmer.setColorAt(0, edge);
    edge.setAlpha(0);
    shimmer.setColorAt(1, edge);
    painter.setBrush(shimmer);
    painter.drawRoundedRect(QRectF(width() / 2.0 - 3, disc.bottom() + 3, 6, height() - disc.bottom() - 4), 3, 3);
}

void TAboutSun::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    // Accepted so that the double click does not go on to the parent; a missing callback is
    // allowed.
    AEvent->accept();
    if (OnDoubleClick)
        OnDoubleClick();
}

TAboutGround::TAboutGround(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("imgGround"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *opacity = new QGraphicsOpacityEffect(this);
    // At 0.8 opacity the landscape shows faintly through the ground.
    opacity->setOpacity(0.8);
    setGraphicsEffect(opacity);
}

void TAboutGround::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    QPainterPath path(QPointF(0, h));
    // The top edge waves around a quarter of the height, by 12 percent either way. With a height
    // of 78 pixels it lies between about y 10 and y 29, sampled every 4 pixels.
    for (int x = 0; x <= int(w); x += 4)
        path.lineTo(x, h * 0.25 + h * 0.12 * std::sin(x / w * 7.0 + 1.2));
    path.lineTo(w, h);
    path.closeSubpath();
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, QColor::fromRgba(GroundTop));
    fill.setColorAt(1, QColor::fromRgba(GroundBottom));
    painter.fillPath(path, fill);
}

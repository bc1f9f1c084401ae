/*
 * Paints and drives one key of the virtual remote. Every radius, stroke width and font size is
 * derived from the current rectangle, so the key keeps its look at any scale. paintEvent picks one
 * of three looks: a pill of FBarColor when that colour is valid, otherwise a gradient face
 * carrying either a symbol from PaintGlyph or the button text. Hover comes from the enter and
 * leave events through FHover, the pressed state from isDown, and PaintFocus adds a ring only
 * after keyboard navigation.
 */
#include "windows/RemoteButton.h"

#include "widgets/Style.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

// FTag is only stored here; Tag() hands it out.
TRemoteButton::TRemoteButton(int ATag, TRemoteGlyph AGlyph, QWidget *AParent)
    : QAbstractButton(AParent)
    , FTag(ATag)
    , FGlyph(AGlyph)
{
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab for keyboard users, while a click with the mouse
    // leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void TRemoteButton::keyPressEvent(QKeyEvent *AEvent)
{
    // Space presses the key already; Enter does too, as on any button.
    if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) &&
        (AEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        AEvent->accept();
        // click() emits clicked, so Enter takes the same path as a mouse click.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(AEvent);
}

void TRemoteButton::enterEvent(QEnterEvent *AEvent)
{
    FHover = true;
    // The hover flag changes the fill and the ink, so the key has to be repainted.
    update();
    QAbstractButton::enterEvent(AEvent);
}

void TRemoteButton::leaveEvent(QEvent *AEvent)
{
    FHover = false;
    update();
    QAbstractButton::leaveEvent(AEvent);
}

void TRemoteButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the one-pixel border is not clipped at the widget edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A round key gets half the shorter side, which makes a circle on a square key: a 55 by 55 key
    // has a 53 pixel box and a radius of 26.5. Other keys get a fifth of it, so a 48 pixel key
    // gets a radius of 46 / 5 = 9.2.
    const double radius = FRound ? std::min(box.width(), box.height()) / 2 : std::min(box.width(), box.height()) / 5;

    // A bar key is a pill with a radius of half its height, darker when pressed and lighter on
    // hover; the early return means no text or symbol is ever drawn on it.
    if (FBarColor.isValid()) {
        QColor fill = FBarColor;
        if (isDown())
            fill = fill.darker(130);
        else if (FHover)
            fill = fill.lighter(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        PaintFocus(painter, box, box.height() / 2);
        return;
    }

    QLinearGradient face(box.topLeft(), box.bottomLeft());
    // Only the top stop follows the hover state; pressed sets both stops to the same colour, so a
    // held key looks flat.
    const QColor top = Style::Color(isDown() ? Style::TColor::Pressed
                                    : FHover ? Style::TColor::ScrollHandleHover
                                             : Style::TColor::Hover);
    face.setColorAt(0, top);
    face.setColorAt(1, Style::Color(isDown() ? Style::TColor::Pressed : Style::TColor::Button));
    painter.setPen(QPen(Style::Color(FHover ? Style::TColor::AccentDim : Style::TColor::Border), 1));
    painter.setBrush(face);
    painter.drawRoundedRect(box, radius, radius);
    PaintFocus(painter, box, radius);

    if (FGlyph != TRemoteGlyph::None) {
        PaintGlyph(painter, box);
        return;
    }
    QFont font = painter.font();
    // The caption is 42 percent of the box height, at least 6 pixels: a 55 pixel key gives a 53
    // pixel box and 22 pixel text.
    font.setPixelSize(std::max(6, int(box.height() * 0.42)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Style::Color(Style::TColor::TextBright));
    painter.drawText(box, Qt::AlignCenter, text());
}

void TRemoteButton::PaintFocus(QPainter &APainter, const QRectF &ABox, double ARadius) const
{
    // Only after the keyboard moved the focus: a mouse user needs no ring.
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    APainter.save();
    // The accent would vanish on the blue key; the colour keys get a white ring.
    APainter.setPen(QPen(Style::Color(FBarColor.isValid() ? Style::TColor::TextBright : Style::TColor::Accent), 2));
    APainter.setBrush(Qt::NoBrush);
    // The ring is drawn one pixel further in, with its radius one smaller so it stays concentric;
    // the radius is clamped at zero for tiny keys.
    APainter.drawRoundedRect(ABox.adjusted(1, 1, -1, -1), std::max(0.0, ARadius - 1), std::max(0.0, ARadius - 1));
    APainter.restore();
}

void TRemoteButton::PaintGlyph(QPainter &APainter, const QRectF &ABox) const
{
    // The symbol fills 42 percent of the shorter side: a 48 pixel key has a 46 pixel box, a size
    // of 19.32 and h of 9.66.
    const double size = std::min(ABox.width(), ABox.height()) * 0.42;
    const QPointF c = ABox.center();
    const double h = size / 2;
    const QColor ink = Style::Color(FHover ? Style::TColor::TextBright : Style::TColor::Text);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(ink);

    auto triangle = [&](QPointF ATip, double ADirection, double AWidth) {
        // ADirection: +1 points right, -1 left.
        QPolygonF shape;
        // The tip comes first, then the two base corners AWidth behind it along ADirection and h
        // above and below, so every triangle is size tall.
        shape << ATip << QPointF(ATip.x() - ADirection * AWidth, ATip.y() - h)
              << QPointF(ATip.x() - ADirection * AWidth, ATip.y() + h);
        APainter.drawPolygon(shape);
    };
    auto chevron = [&](double AAngle) {
        APainter.save();
        APainter.translate(c);
        // The chevron is built pointing right around the origin and then rotated. With y pointing
        // down, 90 degrees turns it down and 270 turns it up.
        APainter.rotate(AAngle);
        QPen pen(ink, std::max(1.5, size / 5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        APainter.setPen(pen);
        APainter.setBrush(Qt::NoBrush);
        QPolygonF shape;
        shape << QPointF(-h * 0.55, -h) << QPointF(h * 0.45, 0) << QPointF(-h * 0.55, h);
        APainter.drawPolyline(shape);
        APainter.restore();
    };

    switch (FGlyph) {
    case TRemoteGlyph::Pause:
        // Two bars, each 0.55 h wide, leave a gap from -0.25 h to +0.25 h around the centre.
        APainter.drawRect(QRectF(c.x() - h * 0.8, c.y() - h, h * 0.55, size));
        APainter.drawRect(QRectF(c.x() + h * 0.25, c.y() - h, h * 0.55, size));
        break;
    case TRemoteGlyph::Play:
        // Tip at c + h and a base size wide, so the triangle spans c - h to c + h and is centred.
        triangle(QPointF(c.x() + h, c.y()), 1, size);
        break;
    case TRemoteGlyph::Stop:
        APainter.drawRect(QRectF(c.x() - h * 0.85, c.y() - h * 0.85, size * 0.85, size * 0.85));
        break;
    case TRemoteGlyph::Rewind:
        // Two triangles h wide: the first spans c - h to c and the second c to c + h, which
        // together fill the same width as Play.
        triangle(QPointF(c.x() - h, c.y()), -1, h);
        triangle(QPointF(c.x(), c.y()), -1, h);
        break;
    case TRemoteGlyph::FastForward:
        triangle(QPointF(c.x() + h, c.y()), 1, h);
        triangle(QPointF(c.x(), c.y()), 1, h);
        break;
    case TRemoteGlyph::Reload: {
        QPen pen(ink, std::max(1.5, size / 6), Qt::SolidLine, Qt::FlatCap);
        APainter.setPen(pen);
        APainter.setBrush(Qt::NoBrush);
        const QRectF ring(c.x() - h * 0.85, c.y() - h * 0.85, size * 0.85, size * 0.85);
        // Angles are in sixteenths of a degree. The arc runs counter-clockwise from 100 degrees
        // through 290 degrees, leaving a 70 degree gap on the upper right.
        APainter.drawArc(ring, 100 * 16, 290 * 16);
        // The arrow head where the arc starts, at the top.
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(ink);
        // The start of the arc lies 10 degrees past the top, so x moves left by sin(10°) times the
        // radius; y is taken as the ring's top.
        const QPointF start(ring.center().x() - std::sin(qDegreesToRadians(10.0)) * ring.width() / 2,
                            ring.top());
        QPolygonF head;
        head << QPointF(start.x() + h * 0.55, start.y()) << QPointF(start.x() - h * 0.15, start.y() - h * 0.45)
             << QPointF(start.x() - h * 0.15, start.y() + h * 0.45);
        APainter.drawPolygon(head);
        break;
    }
    case TRemoteGlyph::Right: chevron(0); break;
    case TRemoteGlyph::Down: chevron(90); break;
    case TRemoteGlyph::Left: chevron(180); break;
    case TRemoteGlyph::Up: chevron(270); break;
    case TRemoteGlyph::Plus:
        // A horizontal and a vertical bar, each size / 6 thick and centred, so the two overlap in
        // the middle.
        APainter.drawRect(QRectF(c.x() - h, c.y() - size / 12, size, size / 6));
        APainter.drawRect(QRectF(c.x() - size / 12, c.y() - h, size / 6, size));
        break;
    case TRemoteGlyph::Minus:
        APainter.drawRect(QRectF(c.x() - h, c.y() - size / 12, size, size / 6));
        break;
    case TRemoteGlyph::None:
        break;
    }
}

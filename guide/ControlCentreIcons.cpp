/*
 * Draws each control-centre icon with QPainter on a transparent 64-pixel square and keeps the
 * result. ControlCentreIcon looks the icon up in a function-local cache keyed by its enum value
 * and calls Draw only on a miss, so each icon is painted once. Draw takes its ink and accent
 * colours from the style at that moment; Star supplies the shape shared by the two favourite
 * icons.
 */
#include "guide/ControlCentreIcons.h"

#include "widgets/Style.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr int IconSize = 64;

// Builds a five-pointed star in ABox from ten corners 36° apart, starting straight up at -90° and
// alternating between the outer radius and 0.42 of it; a 56-wide box gives tips 28 from the centre
// and inner corners about 11.8 from it.
QPainterPath Star(const QRectF &ABox)
{
    QPainterPath path;
    const QPointF c = ABox.center();
    const double outer = ABox.width() / 2;
    const double inner = outer * 0.42;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = qDegreesToRadians(-90.0 + i * 36.0);
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// Coordinates are in the 64-unit square; most shapes are strokes with the 5-wide round pen set
// here, and the cases that fill switch the pen off first.
QPixmap Draw(TMenuIcon AIcon)
{
    QPixmap pixmap(IconSize, IconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink = Style::Color(Style::TColor::Text);
    const QColor accent = Style::Color(Style::TColor::Accent);
    QPen pen(ink, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (AIcon) {
    case TMenuIcon::Home: {
        QPainterPath roof;
        roof.moveTo(8, 32);
        roof.lineTo(32, 10);
        roof.lineTo(56, 32);
        p.drawPath(roof);
        p.drawRect(QRectF(16, 30, 32, 24));
        break;
    }
    case TMenuIcon::Guide:
        p.drawRoundedRect(QRectF(8, 12, 48, 40), 4, 4);
        p.drawLine(QPointF(8, 26), QPointF(56, 26));
        p.drawLine(QPointF(8, 39), QPointF(56, 39));
        p.drawLine(QPointF(24, 26), QPointF(24, 52));
        break;
    case TMenuIcon::Replay: {
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: the
        // arc starts at 100° and spans 300°, leaving the gap from 40° to 100° at the upper right;
        // the two lines below are clock hands.
        p.drawArc(QRectF(10, 10, 44, 44), 100 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(20, 6);
        head.lineTo(26, 16);
        head.lineTo(14, 18);
        p.drawPath(head);
        p.drawLine(QPointF(32, 22), QPointF(32, 33));
        p.drawLine(QPointF(32, 33), QPointF(40, 38));
        break;
    }
    case TMenuIcon::Settings:
        p.drawEllipse(QRectF(20, 20, 24, 24));
        for (int i = 0; i < 8; ++i) {
            const double a = qDegreesToRadians(i * 45.0);
            p.drawLine(QPointF(32 + 14 * std::cos(a), 32 + 14 * std::sin(a)),
                       QPointF(32 + 24 * std::cos(a), 32 + 24 * std::sin(a)));
        }
        break;
    case TMenuIcon::Exit:
        p.drawRect(QRectF(10, 10, 28, 44));
        p.drawLine(QPointF(28, 32), QPointF(56, 32));
        p.drawLine(QPointF(46, 22), QPointF(56, 32));
        p.drawLine(QPointF(46, 42), QPointF(56, 32));
        break;
    case TMenuIcon::Favorite:
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawPath(Star(QRectF(4, 4, 56, 56)));
        break;
    case TMenuIcon::NotFavorite:
        // The outlined star's box is 2 smaller on each side, half the 4-wide pen, so its outer
        // edge spans 4 to 60 like the filled star's.
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(Star(QRectF(6, 6, 52, 52)));
        break;
    case TMenuIcon::Recordings:
        p.drawEllipse(QRectF(8, 8, 48, 48));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE0, 0x40, 0x40));
        p.drawEllipse(QRectF(22, 22, 20, 20));
        break;
    case TMenuIcon::Archive:
        p.drawRect(QRectF(8, 12, 48, 12));
        p.drawRect(QRectF(12, 24, 40, 30));
        p.drawLine(QPointF(26, 34), QPointF(38, 34));
        break;
    case TMenuIcon::Search:
        p.drawEllipse(QRectF(10, 10, 30, 30));
        p.drawLine(QPointF(36, 36), QPointF(54, 54));
        break;
    case TMenuIcon::Shadow: {
        // A vertical fade over the whole square, from black at alpha 0x60 at the top to
        // transparent at the bottom.
        QLinearGradient gradient(0, 0, 0, IconSize);
        gradient.setColorAt(0, QColor(0, 0, 0, 0x60));
        gradient.setColorAt(1, Qt::transparent);
        p.fillRect(pixmap.rect(), gradient);
        break;
    }
    case TMenuIcon::Plus:
        p.drawLine(QPointF(32, 12), QPointF(32, 52));
        p.drawLine(QPointF(12, 32), QPointF(52, 32));
        break;
    case TMenuIcon::Portal:
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(6, 14, 52, 36), 6, 6);
        p.setBrush(Style::Color(Style::TColor::TextBright));
        {
            QPainterPath play;
            play.moveTo(26, 22);
            play.lineTo(42, 32);
            play.lineTo(26, 42);
            play.closeSubpath();
            p.drawPath(play);
        }
        break;
    }
    return pixmap;
}

} // namespace

QIcon ControlCentreIcon(TMenuIcon AIcon)
{
    // Entries are never removed, so an icon keeps the colours of the style it was first drawn
    // with.
    static QHash<int, QIcon> Icons;
    const int key = static_cast<int>(AIcon);
    auto it = Icons.find(key);
    if (it == Icons.end())
        it = Icons.insert(key, QIcon(Draw(AIcon)));
    return *it;
}

/*
 * Draws the puzzle state held in TSokobondLogic and feeds that logic time and input. A timer calls
 * GameTick every 25 ms; GameTick passes the current tick count to Advance, refreshes the
 * screen-reader text and repaints. Mouse clicks become move requests through CellAt and
 * RequestTowards. Every size comes from CellSize, so the whole picture scales with the control.
 * paintEvent paints grid, bonds, atoms and texts in that order, so atom discs cover the ends of
 * bond bars and the win card covers the grid.
 */
#include "windows/Sokobond.h"

#include "platform/DateTime.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QtMath>
#include <cmath>

namespace {

// The puzzle keeps its own bright look inside the dark program: it is a toy
// with its own colours, not a part of the program's chrome.
constexpr QRgb WallColor = 0xFFFFD250;
constexpr QRgb FloorColor = 0xFFEEEEEE;
constexpr QRgb BackgroundColor = 0xFFFFFFFF;
constexpr QRgb PlayerOutline = 0xFFFF0000;
constexpr QRgb FactBackdrop = 0xF2FFFFFF;
constexpr QRgb CardBorder = 0xFFB8B8B8;

// Helium has no case here, so it falls to the default and is drawn white.
QRgb AtomColor(int ACell)
{
    switch (ACell) {
    case scCarbon: return 0xFFFFD26E;
    case scNitrogen: return 0xFFA3D288;
    case scOxygen: return 0xFFA3C2FF;
    case scHydrogen: return 0xFFFF886E;
    default: return 0xFFFFFFFF;
    }
}

// Empty for cells that hold no atom; PaintAtoms skips those cells before it asks.
QString AtomSymbol(int ACell)
{
    switch (ACell) {
    case scHelium: return QStringLiteral("He");
    case scHydrogen: return QStringLiteral("H");
    case scOxygen: return QStringLiteral("O");
    case scNitrogen: return QStringLiteral("N");
    case scCarbon: return QStringLiteral("C");
    default: return QString();
    }
}

// Shown on the bottom line and also in the accessible description, so both always say the same
// thing.
QString HintText(bool AWin)
{
    return AWin ? QStringLiteral("Drücken Sie die Leertaste, um das nächste Level zu starten.")
                : QStringLiteral("Drücken Sie 'r' für einen Neustart");
}

// Levels count from 0 inside the logic but from 1 on screen: level 0 reads "Level: 1/17".
QString LevelText(int ALevel)
{
    return QStringLiteral("Level: %1/%2").arg(ALevel + 1).arg(TSokobondLogic::LevelCount);
}

// Rounds to whole pixels and keeps at least 1, so a control only a few pixels high still gets a
// usable font size.
QFont PixelFont(const QFont &ABase, double ASize)
{
    QFont font = ABase;
    font.setPixelSize(std::max(1, qRound(ASize)));
    return font;
}

} // namespace

// Setting the time base before the timer starts matters: FLastTime starts at 0, so the first
// Advance would otherwise count the whole tick count and run the 100-step catch-up limit at once.
// The first step then loads level 0, because a new logic object has a load pending.
TSokobond::TSokobond(QWidget *AOwner)
    : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Sokobond"));
    // paintEvent fills the whole rectangle with the background before anything else, so Qt does
    // not need to clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FLogic.SetLastTime(uint32_t(TickCount()));
    FTimer = new QTimer(this);
    FTimer->setInterval(TimerInterval);
    connect(FTimer, &QTimer::timeout, this, &TSokobond::GameTick);
    FTimer->start();
    UpdateAccessibleText();
}

void TSokobond::UpdateAccessibleText()
{
    const QString text = LevelText(FLogic.Level()) + QStringLiteral(". ") + HintText(FLogic.Win());
    // GameTick calls this every 25 ms, so the setter runs only when the level or the win state has
    // actually changed.
    if (accessibleDescription() != text)
        setAccessibleDescription(text);
}

void TSokobond::NextLevel()
{
    // The new level is only loaded by the next logic step. Until then LoadPending is set and
    // paintEvent shows just the background.
    FLogic.NextLevel();
    UpdateAccessibleText();
    update();
}

void TSokobond::PreviousLevel()
{
    FLogic.PreviousLevel();
    UpdateAccessibleText();
    update();
}

void TSokobond::Reset()
{
    FLogic.Reset();
    UpdateAccessibleText();
    update();
}

// The running timer is the only record of whether the control is active.
bool TSokobond::Active() const
{
    return FTimer->isActive();
}

void TSokobond::SetActive(bool AValue)
{
    // Returning early keeps a repeated SetActive(true) from moving the time base.
    if (AValue == Active())
        return;
    if (AValue) {
        // Time spent inactive is not played afterwards.
        FLogic.SetLastTime(uint32_t(TickCount()));
        FTimer->start();
    } else {
        FTimer->stop();
    }
}

// At 25 ms per tick and 10 ms per step, this usually runs 2 or 3 steps. Any remainder is carried
// over: for example 25 ms gives 2 steps and leaves 5 ms, so the next 25 ms gives 3 steps.
void TSokobond::GameTick()
{
    FLogic.Advance(uint32_t(TickCount()));
    UpdateAccessibleText();
    update();
}

// The shorter side holds ten cells. A 640 x 480 control gives 48 px cells.
double TSokobond::CellSize() const
{
    return std::min(width(), height()) / 10.0;
}

// Centres the grid on the control. With 48 px cells and 8 columns on a 640 px width, the left edge
// is 320 - 192 = 128.
QPointF TSokobond::GridOrigin() const
{
    const double s = CellSize();
    return QPointF(width() / 2.0 - FLogic.Columns() * s / 2, height() / 2.0 - FLogic.Rows() * s / 2);
}

// floor, not truncation, so points left of or above the grid give negative cells instead of cell
// 0. A control of zero size gives (-1, -1).
QPoint TSokobond::CellAt(const QPointF &APoint) const
{
    const double s = CellSize();
    if (s <= 0)
        return QPoint(-1, -1);
    const QPointF origin = GridOrigin();
    return QPoint(int(std::floor((APoint.x() - origin.x()) / s)), int(std::floor((APoint.y() - origin.y()) / s)));
}

// Equal distances pick the vertical axis. A click 2 right and 2 up of the player gives delta (2,
// -2), so the request is Up. Cells outside the grid still give a direction, because only the
// difference counts.
void TSokobond::RequestTowards(const QPoint &ACell)
{
    const QPoint delta = ACell - FLogic.Player();
    if (delta.isNull())
        return;
    if (std::abs(delta.x()) > std::abs(delta.y()))
        FLogic.Request(delta.x() < 0 ? TSokobondDirection::Left : TSokobondDirection::Right);
    else
        FLogic.Request(delta.y() < 0 ? TSokobondDirection::Up : TSokobondDirection::Down);
}

void TSokobond::RequestMove(TSokobondDirection ADirection)
{
    FLogic.Request(ADirection);
}

// In a won level the click first queues a move and then moves on. The queued request does not
// survive, because loading the next level clears all requested directions.
void TSokobond::mousePressEvent(QMouseEvent *AEvent)
{
    RequestTowards(CellAt(AEvent->position()));
    if (FLogic.Win())
        NextLevel();
    AEvent->accept();
}

// Turns the logic's slide offsets into screen pixels. With 48 px cells the scale is 1.2, so the
// offset of -40 set right after a move becomes -48: one full cell back, where the atom came from.
QPointF TSokobond::AtomCentre(int ARow, int AColumn) const
{
    const double s = CellSize();
    const QPointF origin = GridOrigin();
    // Slide offsets are kept in design pixels of a 40-pixel cell.
    const double scale = s / TSokobondLogic::SlideDistance;
    return QPointF(origin.x() + (AColumn + 0.5) * s + FLogic.MovementX(ARow, AColumn) * scale,
                   origin.y() + (ARow + 0.5) * s + FLogic.MovementY(ARow, AColumn) * scale);
}

// While a load is pending, the grids still describe the level being left, so only the background
// is drawn.
void TSokobond::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(BackgroundColor));
    if (FLogic.LoadPending())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    PaintGrid(painter);
    PaintBonds(painter);
    PaintAtoms(painter);
    PaintTexts(painter);
}

// Each square starts 2 px inside its cell and covers 0.9 of it, which leaves a gap between
// squares. Cells holding atoms are not walls, so they get the floor colour.
void TSokobond::PaintGrid(QPainter &APainter)
{
    const double s = CellSize();
    const QPointF origin = GridOrigin();
    const TIntLevel &cells = FLogic.Cells();
    for (int row = 0; row < FLogic.Rows(); ++row) {
        for (int column = 0; column < FLogic.Columns(); ++column) {
            const int cell = cells[row][column];
            if (cell == scVoid)
                continue;
            const QRectF square(origin.x() + column * s + 2, origin.y() + row * s + 2, 0.9 * s, 0.9 * s);
            APainter.fillRect(square, QColor::fromRgba(cell == scWall ? WallColor : FloorColor));
        }
    }
}

// Each atom draws only its right bond and its down bond, so every bond is drawn once. A bar runs
// one cell length from this atom's centre. Because AtomCentre includes the slide offset, the bar
// moves with the sliding atom.
void TSokobond::PaintBonds(QPainter &APainter)
{
    const double s = CellSize();
    const TIntLevel &connections = FLogic.Connections();
    const TIntLevel &fresh = FLogic.NewBonds();
    for (int row = 0; row < FLogic.Rows(); ++row) {
        for (int column = 0; column < FLogic.Columns(); ++column) {
            const int connection = connections[row][column];
            if (connection == 0)
                continue;
            const QPointF centre = AtomCentre(row, column);
            // A bond formed by the running move appears when the slide ends,
            // since its partner is still drawn one cell away.
            if ((connection / sbRight) % 10 && (fresh[row][column] / 10) % 10 == 0)
                APainter.fillRect(QRectF(centre.x(), centre.y() - 2, s, 3), Qt::black);
            // The ones digit of the connection is the down bond; the ones digit of NewBonds is the
            // matching fresh mark set by Bond.
            if (connection % 10 && fresh[row][column] % 10 == 0)
                APainter.fillRect(QRectF(centre.x() - 1, centre.y(), 3, s), Qt::black);
        }
    }
}

// Each atom is a disc with its symbol inside. Its unused bonds are shown as small dots on the rim,
// spaced evenly over 360 / valence degrees and turned by the atom's rotating angle.
void TSokobond::PaintAtoms(QPainter &APainter)
{
    const double s = CellSize();
    const double radius = 0.3 * s;
    const double dot = s / 6;
    const TIntLevel &cells = FLogic.Cells();
    const TFloatLevel &ions = FLogic.Ions();
    const QFont symbolFont = PixelFont(font(), s / 3);
    for (int row = 0; row < FLogic.Rows(); ++row) {
        for (int column = 0; column < FLogic.Columns(); ++column) {
            const int cell = cells[row][column];
            // Void, wall and floor cells have values below helium and hold no atom.
            if (cell < scHelium)
                continue;
            const QPointF centre = AtomCentre(row, column);
            const bool player = QPoint(column, row) == FLogic.Player();
            APainter.setPen(QPen(player ? QColor::fromRgba(PlayerOutline) : QColor(Qt::black), 2));
            APainter.setBrush(QColor::fromRgba(AtomColor(cell)));
            APainter.drawEllipse(centre, radius, radius);
            APainter.setFont(symbolFont);
            APainter.setPen(Qt::black);
            APainter.drawText(QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s), Qt::AlignCenter, AtomSymbol(cell));

            // A carbon atom (valence 4) with one bond shows 3 dots, at angle, angle + 90 and angle
            // + 180. Helium has valence 0, so the loop body never runs and never divides by zero.
            const int valence = TSokobondLogic::Valence(cell);
            const int missing = valence - TSokobondLogic::BondCount(FLogic.Connections()[row][column]);
            APainter.setPen(QPen(Qt::black, 2));
            APainter.setBrush(Qt::white);
            for (int k = 0; k < missing; ++k) {
                const double angle = qDegreesToRadians(ions[row][column] + k * 360.0 / valence);
                // Angles are measured clockwise from straight up: sin gives the x offset and -cos
                // the y offset.
                const QPointF at(centre.x() + radius * std::sin(angle), centre.y() - radius * std::cos(angle));
                APainter.drawEllipse(at, dot / 2, dot / 2);
            }
        }
    }
}

// Hint line in the bottom 30 px, level number top left. Only a won level adds the fact card.
void TSokobond::PaintTexts(QPainter &APainter)
{
    const double s = CellSize();
    APainter.setFont(PixelFont(font(), s / 4));
    APainter.setPen(Qt::black);
    const bool win = FLogic.Win();
    APainter.drawText(QRectF(0, height() - 30, width(), 30), Qt::AlignCenter,
                      HintText(win));
    APainter.drawText(QPointF(10, 25), LevelText(FLogic.Level()));
    if (!win)
        return;

    QString title;
    QString body;
    // Facts are indexed by level. Levels from FactCount (14) on have no fact and get only a title.
    // Facts with an empty title get only a body.
    if (FLogic.Level() < TSokobondLogic::FactCount) {
        const TSokobondFact &fact = TSokobondLogic::Facts()[FLogic.Level()];
        title = QString::fromUtf8(fact.Title);
        body = QString::fromUtf8(fact.Line1);
        if (*fact.Line2)
            body += QLatin1Char('\n') + QString::fromUtf8(fact.Line2);
    } else {
        title = QStringLiteral("Gratulation");
    }
    // The fact stands on a card over the solved grid, title first.
    QFont titleFont = APainter.font();
    titleFont.setBold(true);
    const QFont bodyFont = APainter.font();
    const double padding = s / 3;
    // Text is measured inside the control inset by 40 px on each side. The card is then sized to
    // the wider box and centred on the control. AlignHCenter over the same area width centres the
    // text on the card as well.
    const QRectF area = rect().adjusted(40, 40, -40, -40);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    APainter.setFont(titleFont);
    const QRectF titleBox = title.isEmpty() ? QRectF() : APainter.boundingRect(area, flags, title);
    APainter.setFont(bodyFont);
    const QRectF bodyBox = body.isEmpty() ? QRectF() : APainter.boundingRect(area, flags, body);
    // The gap is used only when both title and body exist, so a lone title or a lone body is not
    // shifted.
    const double gap = titleBox.isEmpty() || bodyBox.isEmpty() ? 0 : s / 6;
    const double textWidth = std::max(titleBox.width(), bodyBox.width());
    const double textHeight = titleBox.height() + gap + bodyBox.height();
    const QRectF card(width() / 2.0 - textWidth / 2 - padding, height() / 2.0 - textHeight / 2 - padding,
                      textWidth + 2 * padding, textHeight + 2 * padding);
    APainter.setPen(QPen(QColor::fromRgba(CardBorder), 1));
    APainter.setBrush(QColor::fromRgba(FactBackdrop));
    APainter.drawRoundedRect(card, padding / 2, padding / 2);
    APainter.setPen(Qt::black);
    // The body starts below the measured title height plus the gap, inside the same text area.
    const QRectF textArea(area.left(), card.top() + padding, area.width(), textHeight);
    if (!title.isEmpty()) {
        APainter.setFont(titleFont);
        APainter.drawText(textArea, flags, title);
    }
    if (!body.isEmpty()) {
        APainter.setFont(bodyFont);
        APainter.drawText(textArea.adjusted(0, titleBox.height() + gap, 0, 0), flags, body);
    }
}

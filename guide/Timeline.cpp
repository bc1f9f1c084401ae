/*
 * Draws a channel-by-time programme grid and handles its selection, keys and scrolling. TTimeline
 * owns the TChannelItem rows, and each row owns its TTimelineItem cells, which are expected to be
 * sorted by start time. RenderGrid paints the visible window, FStartTime to FEndTime across and
 * FShowRows rows from FStartChannel, into the image FBitmap at TimelineScale times the viewport
 * size. It also stores each cell's Rect in image pixels; paintEvent scales the image onto the
 * viewport, and ItemAtPoint maps mouse positions back to a cell. The FUpdating count holds back
 * rendering until the outermost EndUpdate. The scroll bars mirror the start time and start row
 * through ScrollContentSize, and FSyncingScroll keeps their updates from echoing back.
 */
#include "guide/Timeline.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// Rows this many screens away from the view give their logos back.
constexpr int LogoKeepScreens = 2;
// Cells whose text box is narrower than this show no text at all.
constexpr float MinTextWidth = 50;
// Inset in image pixels between a cell's box and its text, on each side.
constexpr float CellPadding = 15;
constexpr TAlphaColor ShadowEndColor = 0x60000000;
// Times built by different sums differ in the last bits; a few milliseconds
// are well below anything the grid shows.
constexpr double TimeTolerance = 1e-7;

QString HourMinute(TDateTime ATime)
{
    // Rounds to whole minutes of the day and wraps, so 23:59:40 becomes 1440, which gives "00:00".
    // A TimeOf of 0.5 gives 720, which gives "12:00".
    const int minutes = static_cast<int>(std::llround(TimeOf(ATime) * 1440.0)) % 1440;
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// ATime's date at its hour and its minute rounded down to a multiple of AStep.
TDateTime FloorToStep(TDateTime ATime, int AStep)
{
    // With 10:37 and a step of 15: 637 minutes, 637 % 15 = 7, so the result is 10:30. The
    // tolerance keeps a time summed to 10:29.99999 from dropping a whole step.
    const int minutes = static_cast<int>(std::floor((TimeOf(ATime) + TimeTolerance) * 1440.0));
    // A step below 1 is treated as 1 minute.
    const int step = std::max(1, AStep);
    return DateOf(ATime) + (minutes - minutes % step) * OneMinute;
}

QRectF InvalidRect()
{
    // Marks a cell that is not drawn; ItemAtPoint skips any Rect with a negative left edge.
    return QRectF(QPointF(-1, -1), QPointF(-1, -1));
}

} // namespace

QString TimelineTimeText(TDateTime AStart, TDateTime AEnd, TDateTime ANow, const QString &AMinutesLeft)
{
    // A running programme shows the minutes left, filled into "%d" of AMinutesLeft; end 21:00 at
    // now 20:35 gives 25. A future one shows "HH:MM-HH:MM"; a past one shows nothing.
    if (AStart <= ANow && ANow < AEnd) {
        const long long minutes = std::llround((AEnd - ANow) * 1440.0);
        return QString(AMinutesLeft).replace(QStringLiteral("%d"), QString::number(minutes));
    }
    if (ANow < AEnd)
        return HourMinute(AStart) + QLatin1Char('-') + HourMinute(AEnd);
    return QString();
}

QStringList TimelineWrapLines(const QString &AText, const QFont &AFont, qreal AWidth, int AMaxLines)
{
    QStringList lines;
    // No text, no width or no allowed lines all give an empty list.
    if (AText.isEmpty() || AWidth <= 0 || AMaxLines <= 0)
        return lines;
    const QFontMetricsF metrics(AFont);
    QTextLayout layout(AText, AFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    // Lines are created until the text runs out or AMaxLines is reached.
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < AMaxLines;
         line = layout.createLine()) {
        line.setLineWidth(AWidth);
        // The last allowed line takes all remaining text with its whitespace squeezed, so any
        // overflow ends in an ellipsis; earlier lines are only trimmed.
        const bool last = lines.size() == AMaxLines - 1;
        QString text = last ? AText.mid(line.textStart()).simplified()
                            : AText.mid(line.textStart(), line.textLength()).trimmed();
        // Also covers a single word wider than the line.
        if (metrics.horizontalAdvance(text) > AWidth)
            text = metrics.elidedText(text, Qt::ElideRight, AWidth);
        lines.push_back(text);
    }
    layout.endLayout();
    return lines;
}

double TimelineScale()
{
    // Worked out once, at the first call, from the primary screen, and never less than 2. A ratio
    // of 1 gives 2; a ratio of 3 gives 3.
    static const double Scale = [] {
        double screen = 1.0;
        if (const QScreen *primary = QGuiApplication::primaryScreen())
            screen = primary->devicePixelRatio();
        return std::max(2.0, screen);
    }();
    return Scale;
}

// ---------------------------------------------------------------- cells

QString TTimelineItem::SearchText() const
{
    // Lowercase title and event, so FindText matches only lowercase search text.
    return (Title + QStringLiteral("\r\n") + Event).toLower();
}

TTimelineItem *TChannelItem::Add()
{
    TextsChanged();
    FItems.push_back(std::make_unique<TTimelineItem>(this));
    return FItems.back().get();
}

namespace {

// Rows own their cells and the grid its rows; both are looked up the same way.
template <class T>
T *OwnedAt(const std::vector<std::unique_ptr<T>> &AItems, int AIndex)
{
    // Returns null outside the range; ownership stays with the vector.
    return AIndex >= 0 && static_cast<size_t>(AIndex) < AItems.size() ? AItems[static_cast<size_t>(AIndex)].get()
                                                                       : nullptr;
}

template <class T>
int IndexOfOwned(const std::vector<std::unique_ptr<T>> &AItems, const T *AItem)
{
    // Linear scan by pointer; -1 when the item is not owned here.
    for (size_t i = 0; i < AItems.size(); ++i)
        if (AItems[i].get() == AItem)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TTimelineItem *TChannelItem::GetItem(int AIndex) const
{
    return OwnedAt(FItems, AIndex);
}

int TChannelItem::IndexOf(const TTimelineItem *AItem) const
{
    return IndexOfOwned(FItems, AItem);
}

void TChannelItem::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    // Clearing through SetSelected fires OnSelected and re-renders before the cell is freed.
    if (FParent && FParent->Selected() == FItems[static_cast<size_t>(AIndex)].get())
        FParent->SetSelected(nullptr);
    TextsChanged();
    FItems.erase(FItems.begin() + AIndex);
}

void TChannelItem::Clear()
{
    // Only a selection inside this row is dropped.
    if (FParent && FParent->Selected() && FParent->Selected()->Parent() == this)
        FParent->SetSelected(nullptr);
    TextsChanged();
    FItems.clear();
}

void TChannelItem::Sort()
{
    TextsChanged();
    // A stable sort by start time, so cells with equal starts keep their insertion order;
    // FirstEndingAfter depends on this order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto &A, const auto &B) { return A->StartTime < B->StartTime; });
}

int TChannelItem::FirstEndingAfter(TDateTime ATime) const
{
    // Programmes of one channel do not overlap, so their ends ascend with their starts.
    auto it = std::partition_point(FItems.begin(), FItems.end(),
                                   [ATime](const auto &AItem) { return AItem->EndTime <= ATime; });
    return static_cast<int>(it - FItems.begin());
}

int TChannelItem::FindText(const QStringMatcher &AText, int AFrom) const
{
    // A negative start is clamped to 0; a start past the last cell finds nothing.
    if (AFrom < 0)
        AFrom = 0;
    if (AFrom >= Count())
        return -1;
    // The cache is rebuilt when the cell count differs. FJoined holds all search texts one after
    // another, and FOffsets[i] is where cell i begins in it.
    if (FOffsets.size() != FItems.size()) {
        FJoined.clear();
        FOffsets.clear();
        FOffsets.reserve(FItems.size());
        for (const auto &item : FItems) {
            FOffsets.push_back(FJoined.size());
            FJoined += item->SearchText();
            // A character no typed text contains, so no hit spans two cells.
            FJoined += QChar(0);
        }
    }
    // The match starts at the first character of cell AFrom, so earlier cells are never reported.
    const qsizetype at = AText.indexIn(FJoined, FOffsets[static_cast<size_t>(AFrom)]);
    if (at < 0)
        return -1;
    // Takes the last offset not after the hit. Offsets 0, 12, 30 with a hit at 15 give upper_bound
    // at index 2, and 2 − 1 = 1.
    const auto cell = std::upper_bound(FOffsets.begin(), FOffsets.end(), at) - FOffsets.begin() - 1;
    return static_cast<int>(cell);
}

// ---------------------------------------------------------------- settings

TTimelineSettings::TTimelineSettings()
{
    // Every size is in image pixels; at scale 2 the cell font is 30 px and a row is 160 high.
    const double s = TimelineScale();
    DetailFont.setPixelSize(static_cast<int>(13 * s));
    CellFont.setPixelSize(static_cast<int>(15 * s));
    HeaderFont.setPixelSize(CellFont.pixelSize());
    HeaderHeight = static_cast<float>(25 * s);
    LeadingWidth = static_cast<float>(80 * s);
    RowHeight = static_cast<float>(80 * s);
    HeaderDropShadow = static_cast<int>(4 * s);
}

// ---------------------------------------------------------------- grid

TTimeline::TTimeline(QWidget *AParent)
    : QAbstractScrollArea(AParent), FStartTime(Now()), FEndTime(FStartTime + 1.0)
{
    // The window starts now and spans one day until the first render sets FEndTime from the image
    // width.
    setObjectName(QStringLiteral("timelinescrollbox"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // The image has transparent areas, so the viewport background must show through.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
}

TTimeline::~TTimeline()
{
    // The selection is dropped first, so nothing holds a pointer into the rows being freed.
    FSelected = nullptr;
    FItems.clear();
}

TChannelItem *TTimeline::Add()
{
    FItems.push_back(std::make_unique<TChannelItem>(this));
    // While updating, the scroll bars wait; EndUpdate renders, and RenderGrid updates them.
    if (!IsUpdating())
        UpdateScrollBars();
    return FItems.back().get();
}

TChannelItem *TTimeline::GetChannelItem(int AIndex) const
{
    return OwnedAt(FItems, AIndex);
}

int TTimeline::IndexOf(const TChannelItem *AItem) const
{
    return IndexOfOwned(FItems, AItem);
}

void TTimeline::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    // Cleared directly, without OnSelected, when the selected cell's row is removed.
    if (FSelected && FSelected->Parent() == FItems[static_cast<size_t>(AIndex)].get())
        FSelected = nullptr;
    FItems.erase(FItems.begin() + AIndex);
    if (!IsUpdating())
        UpdateScrollBars();
}

void TTimeline::Clear()
{
    FSelected = nullptr;
    FItems.clear();
    if (!IsUpdating())
        UpdateScrollBars();
}

void TTimeline::EndUpdate()
{
    // Only the outermost EndUpdate renders; one without a matching begin does nothing.
    if (FUpdating > 0 && --FUpdating == 0) {
        RenderGrid();
        Repaint();
    }
}

void TTimeline::SetStartTime(TDateTime AValue)
{
    // Any real change drops the selection, so the re-render does not pull the view back to it.
    if (AValue == FStartTime)
        return;
    FSelected = nullptr;
    FStartTime = AValue;
    RenderGrid();
    Repaint();
}

void TTimeline::SetStep(int AValue)
{
    // Takes effect at the next render, jump or scroll; nothing is redrawn here.
    FStep = std::max(1, AValue);
}

void TTimeline::SetStartChannel(int AValue)
{
    if (AValue == FStartChannel)
        return;
    FStartChannel = AValue;
    RenderGrid();
    Repaint();
}

void TTimeline::SetSelected(TTimelineItem *AValue)
{
    if (AValue == FSelected)
        return;
    // OnSelected runs before the new selection is drawn.
    FSelected = AValue;
    if (OnSelected)
        OnSelected(this);
    RenderGrid();
    Repaint();
}

int TTimeline::RowOf(const TTimelineItem *AItem) const
{
    return AItem ? IndexOf(AItem->Parent()) : -1;
}

void TTimeline::JumpTo(TDateTime ATime)
{
    // The target is floored to the step; a non-positive result is rejected.
    const TDateTime target = FloorToStep(ATime, FStep);
    if (!(target > 0))
        return;
    // The current row is kept when possible, else the first row is used. There the code selects
    // the cell that holds a moment just after the target, so at a boundary the programme starting
    // there wins.
    TChannelItem *row = FSelected ? FSelected->Parent() : GetChannelItem(0);
    FStartTime = target;
    FSelected = nullptr;
    if (row)
        for (int i = 0; i < row->Count(); ++i)
            if (row->GetItem(i)->Includes(target + TimeTolerance)) {
                FSelected = row->GetItem(i);
                break;
            }
    // The new selection covers the target, so keeping it visible leaves the new start in place.
    RenderGrid();
    Repaint();
}

TTimelineItem *TTimeline::ItemAtPoint(const QPointF &APoint) const
{
    const QWidget *view = viewport();
    if (FBitmap.isNull() || view->width() <= 0 || view->height() <= 0 || FItems.empty())
        return nullptr;
    // Scales viewport coordinates to image pixels; with a viewport 800 wide and an image 1600
    // wide, x 100 becomes 200.
    const QPointF p(APoint.x() / view->width() * FBitmap.width(), APoint.y() / view->height() * FBitmap.height());
    const int first = std::max(0, FStartChannel);
    // Only the drawn rows are searched; undrawn cells carry InvalidRect and fail the left-edge
    // test.
    const int last = std::min(Count() - 1, first + FShowRows - 1);
    for (int r = first; r <= last; ++r) {
        const TChannelItem *row = FItems[static_cast<size_t>(r)].get();
        for (int i = 0; i < row->Count(); ++i) {
            TTimelineItem *cell = row->GetItem(i);
            if (cell->Rect.left() >= 0 && cell->Rect.contains(p))
                return cell;
        }
    }
    return nullptr;
}

void TTimeline::ResizeBitmap()
{
    const double s = TimelineScale();
    // A viewport with no area gives a null image, which stops rendering, painting and scroll
    // updates.
    const int w = static_cast<int>(s * viewport()->width());
    const int h = static_cast<int>(s * viewport()->height());
    if (w <= 0 || h <= 0)
        FBitmap = QImage();
    else if (FBitmap.width() != w || FBitmap.height() != h)
        FBitmap = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
}

void TTimeline::resizeEvent(QResizeEvent *AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    ResizeBitmap();
    // A resize changes how many steps and rows fit, so the grid is rendered again with the
    // selection kept in view.
    RenderGrid();
}

void TTimeline::Repaint()
{
    // Painting waits while an update is open.
    if (!IsUpdating())
        viewport()->update();
}

void TTimeline::KeepSelectionVisible()
{
    if (!FSelected)
        return;
    // A cell that is partly in view counts as visible: a programme running at
    // the start of the view must not pull the view back to its own start.
    if (FSelected->EndTime <= FStartTime + TimeTolerance || FSelected->StartTime >= FEndTime - TimeTolerance) {
        FStartTime = FloorToStep(FSelected->StartTime, FStep);
        FEndTime = FStartTime + FShowSteps / 96.0;
    }
    const int row = RowOf(FSelected);
    if (row < 0)
        return;
    // The rows move only as far as needed to bring the selected row to the top or bottom edge.
    if (row < FStartChannel)
        FStartChannel = row;
    else if (row > FStartChannel + FShowRows - 1)
        FStartChannel = row - FShowRows + 1;
}

void TTimeline::RenderGrid()
{
    RenderGrid(true);
}

void TTimeline::RenderGrid(bool AKeepSelection)
{
    if (IsUpdating() || FBitmap.isNull())
        return;
    const double s = TimelineScale();
    const float W = static_cast<float>(FBitmap.width());
    const float H = static_cast<float>(FBitmap.height());
    const float L = FSettings.LeadingWidth;
    const float HH = FSettings.HeaderHeight;

    // With an image 3200 wide, L 160 and scale 2: (3200 − 160 − 1000) / 200 + 8 = 18.2, which
    // floors to 18 quarter hours, a 4.5-hour window.
    FShowSteps = std::max(1, static_cast<int>(std::floor((W - L - 500 * s) / (100 * s) + 8)));
    // With H 1200, a header of 50 and rows of 160: 1150 / 160 ≈ 7.2, which rounds to 7. Each row
    // is then stretched to 1150 / 7 so the rows fill the height.
    FShowRows = std::max(1, static_cast<int>(std::lround((H - HH) / std::max(1.0f, FSettings.RowHeight))));
    FEndTime = FStartTime + FShowSteps / 96.0;
    if (AKeepSelection)
        KeepSelectionVisible();

    FBitmap.fill(Qt::transparent);
    QPainter painter(&FBitmap);
    if (!painter.isActive())
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // A negative start asks for row n = −start to be centred. −10 with 7 rows starts at 10 − 3 =
    // 7, so rows 7–13 show with row 10 in the middle.
    if (FStartChannel < 0)
        FStartChannel = std::max(0, -FStartChannel - FShowRows / 2);
    const int count = Count();
    int last = FStartChannel + FShowRows - 1;
    // Near the end the start moves back so the last row fills the bottom. With fewer rows than
    // fit, the start is 0 and last is count − 1, which is −1 when there are no rows.
    if (last > count - 1) {
        FStartChannel = std::max(0, count - FShowRows);
        last = count - 1;
    }
    FLastRow = last;

    const double r = (H - HH) / FShowRows;
    // p is image pixels per day of time.
    const double p = (W - L) / (FEndTime - FStartTime);

    // With start 20, 7 rows and last 26, rows up to 6 and from 40 on lose their logo images.
    for (int i = 0; i < count; ++i)
        if (i <= FStartChannel - LogoKeepScreens * FShowRows || i >= last + LogoKeepScreens * FShowRows)
            FItems[static_cast<size_t>(i)]->Bitmap = QImage();

    const TDateTime now = Now();
    const TDateTime span = FEndTime - FStartTime;
    for (int row = FStartChannel, o = 0; row <= last; ++row, ++o) {
        TChannelItem *channel = FItems[static_cast<size_t>(row)].get();
        // Each edge is rounded from the row's ordinal, so neighbouring rows share an edge with no
        // gap or overlap.
        const double top = HH + std::round(r * o);
        const double bottom = HH + std::round(r * (o + 1));
        DrawChannelCell(painter, channel, QRectF(0, top, L, bottom - top));

        painter.save();
        painter.setClipRect(QRectF(L, top, W - L, bottom - top));
        // Cells ending by the view start, and any others outside the window, get InvalidRect so
        // clicks never land on them.
        const int first = channel->FirstEndingAfter(FStartTime);
        for (int k = 0; k < channel->Count(); ++k) {
            TTimelineItem *cell = channel->GetItem(k);
            if (k < first || !cell->Intersects(FStartTime, span)) {
                cell->Rect = InvalidRect();
                continue;
            }
            double left = L + std::round((cell->StartTime - FStartTime) * p);
            double right = L + std::round((cell->EndTime - FStartTime) * p);
            // Clamped to the grid area, so a running programme starts at the leading column.
            left = std::max<double>(left, L);
            right = std::min<double>(right, W);
            cell->Rect = QRectF(QPointF(left, top), QPointF(right, bottom));
            // Odd and even cells alternate colours by their index within the row.
            DrawCell(painter, *cell, (k % 2) == 1, cell == FSelected, now);
        }
        painter.restore();
    }

    DrawHeader(painter, W);
    DrawNowMarker(painter, now, W, H);
    FMaxItems = std::max(0, count - FShowRows);
    painter.end();
    // Every render also moves the scroll bars to match the new start.
    UpdateScrollBars();
}

void TTimeline::DrawChannelCell(QPainter &APainter, TChannelItem *ARow, const QRectF &ACell)
{
    // Called for every drawn row before its logo is checked, since logos of far rows are dropped
    // above.
    if (OnGetBitmap)
        OnGetBitmap(this, ARow);
    APainter.fillRect(ACell, ToQColor(FSettings.ChannelBackgroundColor));
    if (FSettings.BorderFrameColor != 0 && FSettings.BorderWidth > 0)
        APainter.fillRect(QRectF(ACell.left(), ACell.top(), ACell.width(), FSettings.BorderWidth),
                          ToQColor(FSettings.BorderFrameColor));
    // Without a logo, the channel name is drawn centred and elided.
    if (ARow->Bitmap.isNull() || ARow->Bitmap.height() <= 0) {
        APainter.setFont(FSettings.HeaderFont);
        APainter.setPen(ToQColor(FSettings.HeaderTextColor));
        const QFontMetricsF metrics(FSettings.HeaderFont);
        APainter.drawText(ACell, Qt::AlignCenter, metrics.elidedText(ARow->Name, Qt::ElideRight, ACell.width() - 4));
        return;
    }
    // The logo keeps its aspect ratio within the inset box, with sides rounded down to even
    // pixels. A 100×60 box and a ratio of 2 give 120 > 100, so the logo is 100×50.
    const QRectF box = ACell.adjusted(25, 15, -15, -25);
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const double ratio = static_cast<double>(ARow->Bitmap.width()) / ARow->Bitmap.height();
    double h = box.height();
    double w = std::floor(h * ratio / 2) * 2;
    if (w > box.width()) {
        w = box.width();
        h = std::floor(w / ratio / 2) * 2;
    }
    const QRectF target(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
    APainter.drawImage(target, ARow->Bitmap);
}

void TTimeline::DrawCell(QPainter &APainter, const TTimelineItem &AItem, bool AOdd, bool ASelected, TDateTime ANow)
{
    const TTimelineSettings &st = FSettings;
    QRectF box = AItem.Rect;
    // Without a frame colour, the inset leaves gaps between cells; with one, a stroke is drawn
    // instead.
    if (st.BorderFrameColor == 0)
        box.adjust(st.BorderWidth, st.BorderWidth, -st.BorderWidth, -st.BorderWidth);
    TAlphaColor fill = AOdd ? st.BackgroundColorOdd : st.BackgroundColor;
    if (st.FillSelectedCell && ASelected)
        fill = st.SelectedBackgroundColor;
    APainter.fillRect(box, ToQColor(fill));
    // A frame colour outlines every cell; otherwise only a selected cell is outlined, and only
    // when selection is not shown by fill.
    TAlphaColor stroke = 0;
    if (st.BorderFrameColor != 0)
        stroke = st.BorderFrameColor;
    else if (ASelected && !st.FillSelectedCell)
        stroke = st.SelectedBackgroundColor;
    if (stroke != 0) {
        const qreal pen = std::max<qreal>(1, st.BorderWidth);
        APainter.setPen(QPen(ToQColor(stroke), pen));
        APainter.setBrush(Qt::NoBrush);
        // Inset by half the pen width so the stroke stays inside the box.
        APainter.drawRect(box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
    }

    QRectF text = box.adjusted(CellPadding, CellPadding, -CellPadding, -CellPadding);
    // Checked after the background, so narrow cells still show as coloured boxes.
    if (text.width() < MinTextWidth)
        return;
    if (!AItem.Title.isEmpty()) {
        const QFontMetricsF metrics(st.CellFont);
        APainter.setFont(st.CellFont);
        APainter.setPen(ToQColor(st.TitleTextColor));
        APainter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          metrics.elidedText(AItem.Title, Qt::ElideRight, text.width()));
        text.setTop(text.top() + metrics.height());
    }
    // The time line sits at the bottom of the text box and shrinks the space left for the event
    // text.
    const QString timeLine = TimelineTimeText(AItem.StartTime, AItem.EndTime, ANow, FMinutesLeft);
    const QFontMetricsF detail(st.DetailFont);
    APainter.setFont(st.DetailFont);
    APainter.setPen(ToQColor(st.ItemTextColor));
    if (!timeLine.isEmpty()) {
        const qreal lineHeight = detail.height();
        const QRectF band(text.left(), text.bottom() - lineHeight, text.width(), lineHeight);
        APainter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          detail.elidedText(timeLine, Qt::ElideRight, text.width()));
        text.setBottom(text.bottom() - lineHeight);
    }
    if (!AItem.Event.isEmpty() && text.height() > 0) {
        // "jG" covers both ascender and descender, which gives the full line height.
        const qreal h = detail.boundingRect(QStringLiteral("jG")).height();
        if (h <= 0)
            return;
        int lines = 1;
        while (text.height() > 2 * lines * h)
            lines *= 2;
        // Only whole lines that fit: a half-drawn last line reads as a glitch.
        const int fit = std::max(0, static_cast<int>(std::floor(std::min<qreal>(text.height(), lines * h) / h)));
        const QStringList wrapped = TimelineWrapLines(AItem.Event, st.DetailFont, text.width(), fit);
        for (int i = 0; i < wrapped.size(); ++i)
            APainter.drawText(QRectF(text.left(), text.top() + i * h, text.width(), h),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, wrapped[i]);
    }
}

void TTimeline::DrawHeaderShadow(QPainter &APainter, const QRectF &ARect)
{
    if (FSettings.HeaderDropShadow <= 0)
        return;
    // Runs from the header colour at its bottom edge to the shadow colour below it.
    QLinearGradient gradient(ARect.topLeft(), ARect.bottomLeft());
    gradient.setColorAt(0, ToQColor(FSettings.HeaderBackgroundColor));
    gradient.setColorAt(1, ToQColor(ShadowEndColor));
    APainter.fillRect(ARect, gradient);
}

void TTimeline::DrawHeader(QPainter &APainter, float AWidth)
{
    const float L = FSettings.LeadingWidth;
    const float HH = FSettings.HeaderHeight;
    const QLocale locale;
    APainter.setFont(FSettings.HeaderFont);
    APainter.setPen(ToQColor(FSettings.HeaderTextColor));

    const QRectF corner(0, 0, L, HH);
    APainter.fillRect(corner, ToQColor(FSettings.HeaderBackgroundColor));
    // The corner shows the date of the view start.
    APainter.drawText(corner.adjusted(2, 0, -2, 0), Qt::AlignCenter,
                      locale.toString(QtFromDateTime(FStartTime), QStringLiteral("ddd dd.MM")));
    DrawHeaderShadow(APainter, QRectF(QPointF(0, HH - 1), QPointF(L, HH + FSettings.HeaderDropShadow)));

    APainter.fillRect(QRectF(L, 0, AWidth - L, HH), ToQColor(FSettings.HeaderBackgroundColor));
    const TDateTime span = FEndTime - FStartTime;
    // Labels are placed every FStep minutes, independent of the quarter-hour window width.
    const TDateTime step = FStep * OneMinute;
    // The regional short time, but never with seconds (some regions add them).
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (timeFormat.contains(QLatin1Char('s')))
        timeFormat.clear();
    auto xOf = [&](TDateTime ATime) {
        // Maps a time to x in image pixels, never left of the leading column.
        return std::max<double>(L, L + std::round((ATime - FStartTime) / span * (AWidth - L)));
    };
    APainter.setPen(ToQColor(FSettings.HeaderTextColor));
    for (int i = 0;; ++i) {
        const TDateTime t = FStartTime + i * step;
        // Stopping a second before the end skips a label that would start at the right edge
        // because of rounding in the sums.
        if (!(t < FEndTime - OneSecond))
            break;
        const QRectF label(QPointF(xOf(t), 0), QPointF(xOf(t + step), HH));
        APainter.drawText(label.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          timeFormat.isEmpty() ? HourMinute(t) : locale.toString(QtFromDateTime(t).time(), timeFormat));
    }
    DrawHeaderShadow(APainter, QRectF(QPointF(L, HH - 1), QPointF(AWidth, HH + FSettings.HeaderDropShadow)));
}

void TTimeline::DrawNowMarker(QPainter &APainter, TDateTime ANow, float AWidth, float AHeight)
{
    const TTimelineSettings &st = FSettings;
    if (st.NowBackgroundColor == 0)
        return;
    const float L = st.LeadingWidth;
    const float HH = st.HeaderHeight;
    // Nothing is drawn when now is at or before the view start.
    const double x = L + std::round((ANow - FStartTime) / (FEndTime - FStartTime) * (AWidth - L));
    if (!(x > L))
        return;
    const QColor background = ToQColor(st.NowBackgroundColor);
    double bandTop = HH;
    QRectF label;
    QString text;
    if (st.NowTextColor != 0) {
        text = HourMinute(ANow);
        const QFontMetricsF metrics(st.HeaderFont);
        const QSizeF size = metrics.size(Qt::TextSingleLine, text) + QSizeF(10, 10);
        label = QRectF(x - size.width() / 2, 0, size.width(), size.height());
        // With a label, the band starts higher, at the label's bottom, just under the header.
        bandTop = HH - label.height();
    }
    // −1 shades everything from the leading column to now; any other value is the width of a band
    // ending at now.
    const double bandLeft = st.UseNowWidth == -1 ? L : x - st.UseNowWidth;
    APainter.fillRect(QRectF(QPointF(bandLeft, bandTop), QPointF(x, AHeight)), background);
    if (text.isEmpty())
        return;
    // A downward pointer under the label, a third of the header high.
    const double d = HH / 3.0;
    QPainterPath triangle;
    triangle.moveTo(x - d, label.bottom());
    triangle.lineTo(x + d, label.bottom());
    triangle.lineTo(x, label.bottom() + d);
    triangle.closeSubpath();
    APainter.fillPath(triangle, background);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(background);
    APainter.drawRoundedRect(label, 1, 1);
    APainter.setFont(st.HeaderFont);
    APainter.setPen(ToQColor(st.NowTextColor));
    APainter.drawText(label, Qt::AlignCenter, text);
}

void TTimeline::paintEvent(QPaintEvent *AEvent)
{
    if (IsUpdating() || FBitmap.isNull())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF target = AEvent->rect();
    // The dirty rectangle is mapped to image pixels by ratio, so the image is scaled down
    // smoothly.
    const double sx = static_cast<double>(FBitmap.width()) / std::max(1, viewport()->width());
    const double sy = static_cast<double>(FBitmap.height()) / std::max(1, viewport()->height());
    const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
    painter.drawImage(target, FBitmap, source);
}

// ---------------------------------------------------------------- input

void TTimeline::mousePressEvent(QMouseEvent *AEvent)
{
    QAbstractScrollArea::mousePressEvent(AEvent);
    setFocus(Qt::MouseFocusReason);
    // A click on empty space selects nothing, which clears the selection.
    SetSelected(ItemAtPoint(AEvent->position()));
    AEvent->accept();
}

void TTimeline::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    // Only a left double click with a handler is consumed.
    if (AEvent->button() == Qt::LeftButton && OnDblClick) {
        OnDblClick(this);
        AEvent->accept();
        return;
    }
    QAbstractScrollArea::mouseDoubleClickEvent(AEvent);
}

void TTimeline::keyPressEvent(QKeyEvent *AEvent)
{
    // Without a selection, keys get the scroll area's default handling.
    if (!FSelected) {
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    TChannelItem *row = FSelected->Parent();
    const int rowIndex = IndexOf(row);
    switch (AEvent->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int index = row->IndexOf(FSelected) + (AEvent->key() == Qt::Key_Left ? -1 : 1);
        // At either end of the row the index is clamped, so the selection stays and SetSelected
        // does nothing.
        SetSelected(row->GetItem(std::clamp(index, 0, row->Count() - 1)));
        AEvent->accept();
        return;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Up on the first row hands focus out and ignores the key so the parent can handle it.
        if (AEvent->key() == Qt::Key_Up && rowIndex <= 0) {
            if (OnLeaveFocus)
                OnLeaveFocus(this);
            AEvent->ignore();
            return;
        }
        // Down on the last row stays in that row. The first cell overlapping the selected
        // programme's time is chosen; with none, the selection stays.
        const int target = std::clamp(rowIndex + (AEvent->key() == Qt::Key_Up ? -1 : 1), 0, Count() - 1);
        const TChannelItem *other = GetChannelItem(target);
        for (int i = 0; other && i < other->Count(); ++i)
            if (other->GetItem(i)->Intersects(FSelected->StartTime, FSelected->Duration())) {
                SetSelected(other->GetItem(i));
                break;
            }
        AEvent->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts on release.
        AEvent->accept();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(AEvent);
    }
}

void TTimeline::keyReleaseEvent(QKeyEvent *AEvent)
{
    // Enter reports the selected cell's channel number on release.
    if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && FSelected && OnSelectClick) {
        OnSelectClick(this, FSelected->Parent()->ChannelNr);
        AEvent->accept();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(AEvent);
}

// ---------------------------------------------------------------- scrolling

TDateTime TTimeline::ScrollBase() const
{
    // Scroll position 0 is now, floored to the step.
    return FloorToStep(Now(), FStep);
}

// The whole week across and every row down, in image pixels; the scroll
// bars and the view follow each other through this one measure.
QSizeF TTimeline::ScrollContentSize() const
{
    const double W = FBitmap.width();
    const double H = FBitmap.height();
    const double L = FSettings.LeadingWidth;
    const double HH = FSettings.HeaderHeight;
    // The width is the leading column plus the grid width scaled by MaxTime / 96. The height is
    // the current row height times the row count: 1150 / 7 × 30 ≈ 4929.
    return QSizeF(L + (W - L) * MaxTime() / 96.0, (H - HH) / std::max(1, FShowRows) * Count());
}

void TTimeline::UpdateScrollBars()
{
    if (FBitmap.isNull())
        return;
    const double W = FBitmap.width();
    const double H = FBitmap.height();
    const double L = FSettings.LeadingWidth;
    const double HH = FSettings.HeaderHeight;
    const QSizeF content = ScrollContentSize();
    const double contentWidth = content.width();
    const double contentHeight = content.height();
    // Setting bar values calls scrollContentsBy; this flag stops that from feeding back into the
    // start time.
    FSyncingScroll = true;
    QScrollBar *h = horizontalScrollBar();
    h->setRange(0, static_cast<int>(std::max(0.0, contentWidth - W)));
    h->setPageStep(static_cast<int>(W - L));
    // One arrow click moves one of the MaxTime divisions of the content width.
    h->setSingleStep(static_cast<int>(std::max(1.0, contentWidth / std::max(1, MaxTime()))));
    const double steps = (FStartTime - ScrollBase()) / (FStep * OneMinute);
    // A start before the base gives a negative value, which the bar clamps to 0.
    h->setValue(static_cast<int>(std::lround(steps * contentWidth / std::max(1, MaxTime()))));
    QScrollBar *v = verticalScrollBar();
    v->setRange(0, static_cast<int>(std::max(0.0, contentHeight - (H - HH))));
    v->setPageStep(static_cast<int>(H - HH));
    v->setSingleStep(static_cast<int>(std::max(1.0, (H - HH) / std::max(1, FShowRows))));
    if (Count() > 0)
        v->setValue(static_cast<int>(std::lround(static_cast<double>(FStartChannel) / Count() * contentHeight)));
    // Remembered so the next scroll can tell which bar moved.
    FScrollX = h->value();
    FScrollY = v->value();
    FSyncingScroll = false;
}

void TTimeline::scrollContentsBy(int, int)
{
    if (!FSyncingScroll)
        ScrollPositionChanged();
}

void TTimeline::ScrollPositionChanged()
{
    if (FBitmap.isNull())
        return;
    const QSizeF content = ScrollContentSize();
    const double contentWidth = content.width();
    const double contentHeight = content.height();
    const int x = horizontalScrollBar()->value();
    const int y = verticalScrollBar()->value();
    // Only the bar that moved counts: the view may start before the scroll
    // range (a jump to this morning), and a vertical step must not move it.
    const bool movedX = x != FScrollX;
    const bool movedY = y != FScrollY;
    FScrollX = x;
    FScrollY = y;
    bool changed = false;
    if (movedX) {
        // The inverse of UpdateScrollBars. With MaxTime 672, width 10000 and x 5000, the start is
        // 336 steps after the base.
        const TDateTime t = ScrollBase() + std::floor(MaxTime() * x / contentWidth) * FStep * OneMinute;
        // A negative time leaves the view as it is; the bar positions are still remembered.
        if (t < 0)
            return;
        // Changes smaller than about a minute are treated as rounding and ignored.
        if (std::abs(FStartTime - t) >= OneMinute - OneSecond) {
            FStartTime = t;
            changed = true;
        }
    }
    if (movedY && contentHeight > 0) {
        // The bar's share of the content height picks the start row, rounded to the nearest row.
        const int channel = static_cast<int>(std::lround(y / contentHeight * Count()));
        if (channel != FStartChannel) {
            FStartChannel = channel;
            changed = true;
        }
    }
    if (changed) {
        // Scrolling moves the view away from the selection on purpose, so the
        // render must not pull it back to the selected cell.
        RenderGrid(false);
        Repaint();
    }
}

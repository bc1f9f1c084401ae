#pragma once
// The programme-guide grid: one row per channel, time running left to right,
// one cell per programme. The whole picture is rendered once per state change
// into an off-screen image at screen scale (never less than 2) and painted
// stretched over the viewport, so repaints from the platform only copy the
// exposed part of that image. The control knows nothing of the guide store:
// its owner fills rows and cells with copies and supplies logos on demand.

#include "data/EPGBuffer.h"
#include "media/AlphaColor.h"
#include "platform/DateTime.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringMatcher>
#include <functional>
#include <memory>
#include <vector>

class TChannelItem;
class TTimeline;

// The screen scale the grid renders at, asked once per process and never
// below 2, so text stays crisp when the picture is drawn stretched.
double TimelineScale();

// The time line of a cell at ANow: the minutes left (AMinutesLeft with its
// "%d") while it runs, "hh:nn-hh:nn" before it, nothing after it.
QString TimelineTimeText(TDateTime AStart, TDateTime AEnd, TDateTime ANow, const QString &AMinutesLeft);
// A cell's subtitle broken at words into at most AMaxLines lines no wider
// than AWidth; the last line, and a word too long for a line of its own, end
// in an ellipsis instead of running into the next cell.
QStringList TimelineWrapLines(const QString &AText, const QFont &AFont, qreal AWidth, int AMaxLines);

// One programme cell. Data is a copy of the guide programme behind it, so a
// guide download never leaves a cell pointing at freed memory.
class TTimelineItem {
public:
    explicit TTimelineItem(TChannelItem *AParent) : FParent(AParent) {}

    TChannelItem *Parent() const { return FParent; }
    TEPGItem Data;
    QString Title;
    QString Event;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    // Where the cell was last drawn, in image pixels; (-1,-1,-1,-1) when it lay
    // outside the drawn time span.
    QRectF Rect{QPointF(-1, -1), QPointF(-1, -1)};

    TDateTime Duration() const { return EndTime - StartTime; }
    bool Includes(TDateTime ATime) const { return StartTime <= ATime && ATime < EndTime; }
    bool Intersects(TDateTime ATime, TDateTime ADuration) const
    {
        return Includes(ATime) || (ATime <= StartTime && ATime + ADuration > StartTime);
    }
    // Title, CR LF and sub-title in lower case, as the search compares them.
    QString SearchText() const;

private:
    TChannelItem *FParent;
};

// One channel row.
class TChannelItem {
public:
    explicit TChannelItem(TTimeline *AParent) : FParent(AParent) {}

    TTimeline *Parent() const { return FParent; }
    QString Name;
    QString Logo;
    QString LogoOnline;
    int ChannelNr = 0;
    // The logo; null when none is loaded. Dropped again when the row is far
    // from the view.
    QImage Bitmap;

    int Count() const { return static_cast<int>(FItems.size()); }
    TTimelineItem *Add();
    TTimelineItem *GetItem(int AIndex) const;
    int IndexOf(const TTimelineItem *AItem) const;
    void Delete(int AIndex);
    void Clear();
    // Orders the cells by start time.
    void Sort();
    // The first cell that ends after ATime (cells are sorted), or Count().
    int FirstEndingAfter(TDateTime ATime) const;
    // The first cell from AFrom on whose SearchText contains AText (lower
    // case), or -1. The row's texts are joined once for this, so a search over
    // a fortnight of programmes is one scan per row; the join is made again
    // after cells were added, deleted or sorted.
    int FindText(const QStringMatcher &AText, int AFrom) const;

private:
    void TextsChanged() { FJoined.clear(); FOffsets.clear(); }

    TTimeline *FParent;
    std::vector<std::unique_ptr<TTimelineItem>> FItems;
    mutable QString FJoined;
    mutable std::vector<qsizetype> FOffsets;   // start of each cell's text in FJoined
};

struct TTimelineSettings {
    TTimelineSettings();

    TAlphaColor BackgroundColor = 0xFFFAFAFA;
    TAlphaColor BackgroundColorOdd = 0xFFFAFAFA;
    TAlphaColor ItemTextColor = 0xFF000000;
    TAlphaColor TitleTextColor = 0xFF000000;
    TAlphaColor HeaderTextColor = 0xFF000000;
    TAlphaColor SelectedBackgroundColor = 0xF0FECC09;
    TAlphaColor HeaderBackgroundColor = 0xFFFFFFFF;
    TAlphaColor ChannelBackgroundColor = 0xFFFFFFFF;
    TAlphaColor BorderFrameColor = 0xFFCCCCCC;
    TAlphaColor NowBackgroundColor = 0x20FF0000;
    TAlphaColor NowTextColor = 0;   // 0: no time label on the now marker
    float BorderWidth = 1;
    QFont DetailFont;
    QFont CellFont;
    QFont HeaderFont;
    float HeaderHeight = 0;
    float LeadingWidth = 0;         // width of the channel column
    float RowHeight = 0;
    int HeaderDropShadow = 0;       // 0: no shadow under the header
    int UseNowWidth = 0;            // -1: shade from the channel column up to now
    bool FillSelectedCell = false;  // false: the selected cell is outlined instead
};

class TTimeline : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TTimeline(QWidget *AParent = nullptr);
    ~TTimeline() override;

    TChannelItem *Add();
    TChannelItem *GetChannelItem(int AIndex) const;
    int IndexOf(const TChannelItem *AItem) const;
    void Delete(int AIndex);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }

    void BeginUpdate() { ++FUpdating; }
    void EndUpdate();
    bool IsUpdating() const { return FUpdating > 0; }

    TDateTime StartTime() const { return FStartTime; }
    void SetStartTime(TDateTime AValue);
    TDateTime EndTime() const { return FEndTime; }
    int Step() const { return FStep; }
    void SetStep(int AValue);
    int StartChannel() const { return FStartChannel; }
    void SetStartChannel(int AValue);
    int ShowRows() const { return FShowRows; }
    int ShowSteps() const { return FShowSteps; }
    int MaxItems() const { return FMaxItems; }
    TTimelineItem *Selected() const { return FSelected; }
    void SetSelected(TTimelineItem *AValue);
    TTimelineSettings &Settings() { return FSettings; }
    const TTimelineSettings &Settings() const { return FSettings; }
    QString MinutesLeft() const { return FMinutesLeft; }
    void SetMinutesLeft(const QString &AValue) { FMinutesLeft = AValue; }

    // Starts the view at ATime's hour and its minute rounded down to the step,
    // and selects in the selected (or first) row the cell running then.
    void JumpTo(TDateTime ATime);
    // The cell under a point in viewport coordinates, or nullptr.
    TTimelineItem *ItemAtPoint(const QPointF &APoint) const;

    // Renders the off-screen picture again (settings changed, logo arrived).
    void RenderGrid();
    const QImage &Bitmap() const { return FBitmap; }
    // Index of the last row drawn by the last render.
    int LastVisibleRow() const { return FLastRow; }

    std::function<void(TTimeline *ASender, TChannelItem *AChannel)> OnGetBitmap;
    std::function<void(TTimeline *ASender)> OnSelected;
    std::function<void(TTimeline *ASender)> OnLeaveFocus;
    std::function<void(TTimeline *ASender, int AChannel)> OnSelectClick;
    std::function<void(TTimeline *ASender)> OnDblClick;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void keyReleaseEvent(QKeyEvent *AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;

private:
    void RenderGrid(bool AKeepSelection);
    void ResizeBitmap();
    void Repaint();
    void DrawChannelCell(QPainter &APainter, TChannelItem *ARow, const QRectF &ACell);
    void DrawCell(QPainter &APainter, const TTimelineItem &AItem, bool AOdd, bool ASelected, TDateTime ANow);
    void DrawHeader(QPainter &APainter, float AWidth);
    void DrawNowMarker(QPainter &APainter, TDateTime ANow, float AWidth, float AHeight);
    void DrawHeaderShadow(QPainter &APainter, const QRectF &ARect);
    void UpdateScrollBars();
    QSizeF ScrollContentSize() const;
    void ScrollPositionChanged();
    TDateTime ScrollBase() const;
    // Steps in the week the horizontal scroll bar spans.
    int MaxTime() const { return 10080 / FStep; }
    int RowOf(const TTimelineItem *AItem) const;
    // The selected cell's start lies outside the drawn span, or its row is off screen.
    void KeepSelectionVisible();

    std::vector<std::unique_ptr<TChannelItem>> FItems;
    TTimelineSettings FSettings;
    QImage FBitmap;
    TDateTime FStartTime;
    TDateTime FEndTime;
    int FStep = 15;
    int FStartChannel = 0;
    int FLastRow = -1;
    int FShowRows = 1;
    int FShowSteps = 0;
    int FMaxItems = 0;
    TTimelineItem *FSelected = nullptr;
    QString FMinutesLeft = QStringLiteral("%d minutes left");
    int FUpdating = 0;
    bool FSyncingScroll = false;
    int FScrollX = 0;   // scroll bar values the view last followed
    int FScrollY = 0;
};

// The guide grid: geometry of the rendered cells, the texts it draws, keys,
// jumps and scrolling, driven through its public operations on a shown
// control with a fixed clock.

#include "guide/Timeline.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds a TDateTime on one fixed day from an hour and a minute, so every cell, jump target and
// the pinned clock share that day and differ only in time of day.
TDateTime At(int AHour, int AMinute)
{
    return EncodeDate(2026, 12, 14) + AHour * OneHour + AMinute * OneMinute;
}

// One cell for AddRow: start and end as hour/minute pairs on At's day, and a UTF-8 title that
// AddRow converts with QString::fromUtf8.
struct TSpan {
    int StartHour, StartMinute, EndHour, EndMinute;
    const char *Title;
};

// Each test gets a fresh control of 1000 by 560, shown and exposed, with the clock pinned through
// SetNowOverride so texts and layout that depend on the current time are reproducible.
class TimelineTest : public ::testing::Test {
protected:
    // The override is installed before the control is created, so from construction on the control
    // sees 12:00 rather than the real clock.
    void SetUp() override
    {
        FNow = At(12, 0);
        // The lambda reads FNow on every call, so a test could move the clock by assigning FNow
        // without installing a new override.
        SetNowOverride([this] { return FNow; });
        FTimeline = std::make_unique<TTimeline>();
        FTimeline->resize(1000, 560);
        FTimeline->show();
        // A fatal assertion in SetUp keeps the test body from running, so no geometry is measured
        // on a window that was never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FTimeline.get()));
    }
    void TearDown() override
    {
        // The control is destroyed before the override is reset, so it never outlives the pinned
        // clock.
        FTimeline.reset();
        SetNowOverride({});
    }

    // Appends a row whose ChannelNr is its index (Count() minus one right after Add) and adds one
    // cell per span. Callers wrap calls in BeginUpdate/EndUpdate; the last test shows that
    // RenderGrid is ignored inside that bracket and that EndUpdate draws once.
    TChannelItem *AddRow(const QString &AName, std::initializer_list<TSpan> ASpans)
    {
        TChannelItem *row = FTimeline->Add();
        row->Name = AName;
        row->ChannelNr = FTimeline->Count() - 1;
        for (const TSpan &span : ASpans) {
            TTimelineItem *cell = row->Add();
            cell->Title = QString::fromUtf8(span.Title);
            cell->StartTime = At(span.StartHour, span.StartMinute);
            cell->EndTime = At(span.EndHour, span.EndMinute);
        }
        row->Sort();
        return row;
    }

    // Delivers a key event straight to the control with no modifiers; sendEvent is synchronous, so
    // the effect can be checked on the next line. Return is sent as a release in one test, hence
    // the type parameter.
    void Press(int AKey, QEvent::Type AType = QEvent::KeyPress)
    {
        QKeyEvent event(AType, AKey, Qt::NoModifier);
        QCoreApplication::sendEvent(FTimeline.get(), &event);
    }

    // Value returned by the clock override; it stays 0 only until SetUp sets it to 12:00.
    TDateTime FNow = 0;
    std::unique_ptr<TTimeline> FTimeline;
};

TEST_F(TimelineTest, ScaleNeverBelowTwoSoDefaultsAreThoseOfScaleTwo)
{
    // The offscreen platform reports a scale of 1.
    EXPECT_EQ(TimelineScale(), 2.0);
    // Every size below is expected at twice its scale-1 value, so the settings must already be
    // scaled when the control is shown.
    const TTimelineSettings &settings = FTimeline->Settings();
    EXPECT_EQ(settings.RowHeight, 160);
    EXPECT_EQ(settings.HeaderHeight, 50);
    EXPECT_EQ(settings.LeadingWidth, 160);
    EXPECT_EQ(settings.CellFont.pixelSize(), 30);
    EXPECT_EQ(settings.DetailFont.pixelSize(), 26);
    EXPECT_EQ(settings.HeaderDropShadow, 8);
    // The backing image is the viewport size times the scale of 2 in each direction, so Rect
    // values and image pixels are in image units.
    EXPECT_EQ(FTimeline->Bitmap().size(), FTimeline->viewport()->size() * 2);
}

TEST_F(TimelineTest, CellsAreClippedAtBothEdgesAndCellsOutsideTheSpanCannotBeHit)
{
    FTimeline->BeginUpdate();
    // With the view starting at 12:00, the first cell began earlier, the second runs past the
    // right edge and the third lies after the visible span.
    AddRow("A", {{10, 0, 12, 30, "Before"}, {12, 30, 23, 0, "After"}, {23, 0, 23, 59, "Outside"}});
    FTimeline->EndUpdate();
    FTimeline->SetStartTime(At(12, 0));
    const TChannelItem *row = FTimeline->GetChannelItem(0);
    const float L = FTimeline->Settings().LeadingWidth;
    // The 10:00-12:30 cell is clipped on the left to the leading column width L, where the time
    // area begins, and still reaches right of it.
    EXPECT_EQ(row->GetItem(0)->Rect.left(), L);
    EXPECT_GT(row->GetItem(0)->Rect.right(), L);
    // The right clip is at the image width, not the viewport width, since Rect is in image pixels.
    EXPECT_EQ(row->GetItem(1)->Rect.right(), FTimeline->Bitmap().width());
    // A cell wholly outside the shown span gets the degenerate rect at (-1,-1) instead of a
    // position off the image.
    EXPECT_EQ(row->GetItem(2)->Rect, QRectF(QPointF(-1, -1), QPointF(-1, -1)));
    EXPECT_GT(FTimeline->EndTime(), FTimeline->StartTime());

    // Hit testing maps control coordinates to image pixels (scale 2).
    const QRectF cell = row->GetItem(1)->Rect;
    // ItemAtPoint takes control coordinates, so the image-pixel centre is halved: an image point
    // of (1200, 300) would be asked for at (600, 150).
    EXPECT_EQ(FTimeline->ItemAtPoint(cell.center() / 2), row->GetItem(1));
    // Control point (1,1) is image pixel (2,2), inside both the 50-pixel header and the 160-pixel
    // leading column, where no cell lies.
    EXPECT_EQ(FTimeline->ItemAtPoint(QPointF(1, 1)), nullptr);
}

TEST(TimelineTimeText, RunningFutureAndPastProgrammes)
{
    // The format receives the remaining whole minutes through %d.
    const QString format = QStringLiteral("%d Minuten übrig.");
    struct {
        TDateTime Now;
        const char *Expected;
    } cases[] = {
        {At(12, 0) + 20 * OneSecond, "30 Minuten übrig."},   // 29 min 40 s rounds to 30
        {At(12, 0) + 40 * OneSecond, "29 Minuten übrig."},
        {At(11, 0), "90 Minuten übrig."},                       // starts at the moment: running
        {At(10, 59), "11:00-12:30"},
        {At(12, 30), ""},                                       // ended
        {At(20, 0), ""},
    };
    // Each case uses a programme from 11:00 to 12:30. While it runs the remaining time is rounded
    // to the nearest minute (at 12:00:40, 29 min 20 s remain and give 29); before the start the
    // text is the start-end range; from the end on it is empty.
    for (const auto &c : cases) {
        // Printing c.Now names the failing case in the output.
        EXPECT_EQ(TimelineTimeText(At(11, 0), At(12, 30), c.Now, format), QString::fromUtf8(c.Expected)) << c.Now;
    }
}

// Counts pixels of exactly AColor inside ARect of the rendered image.
int CountColor(const QImage &AImage, const QRectF &ARect, QRgb AColor)
{
    int n = 0;
    // toAlignedRect rounds outward to whole pixels, and the intersection keeps pixel() inside the
    // image even for clipped rects or the (-1,-1) one.
    const QRect r = ARect.toAlignedRect().intersected(AImage.rect());
    // Both loops are inclusive because QRect::bottom() and right() are the last row and column,
    // not one past them.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += AImage.pixel(x, y) == AColor;
    return n;
}

TEST_F(TimelineTest, NarrowCellsShowNoText)
{
    TTimelineSettings &settings = FTimeline->Settings();
    // Opaque pure red for both text colours lets drawn text be found by exact colour counting.
    settings.TitleTextColor = settings.ItemTextColor = 0xFFFF0000;
    settings.NowBackgroundColor = 0;
    FTimeline->BeginUpdate();
    // About 10 image pixels a minute: 7 minutes leave a text box under 50
    // pixels after the insets, 9 minutes one above.
    AddRow("A", {{13, 0, 13, 7, "WWWWWW"}, {13, 20, 13, 29, "WWWWWW"}});
    FTimeline->EndUpdate();
    FTimeline->SetStartTime(At(13, 0));
    const TChannelItem *row = FTimeline->GetChannelItem(0);
    const QImage &image = FTimeline->Bitmap();
    // The 30 subtracted is the total of the insets; at about 10 pixels a minute, 7 minutes give
    // roughly 70 pixels and so a box of about 40. These assertions confirm the first cell really
    // is under 50 before its colour is checked.
    ASSERT_GT(row->GetItem(0)->Rect.width() - 30, 40);
    ASSERT_LT(row->GetItem(0)->Rect.width() - 30, 50);
    // No red pixel means the narrow cell drew no title at all, not a cut one.
    EXPECT_EQ(CountColor(image, row->GetItem(0)->Rect, 0xFFFF0000), 0);
    // The 9-minute cell, with a text box above 50, draws its title.
    EXPECT_GT(CountColor(image, row->GetItem(1)->Rect, 0xFFFF0000), 0);
}

TEST(TimelineWrapLines, SubtitleLinesFitTheirBoxAndEndInAnEllipsisWhenCut)
{
    QFont font;
    // A pixel size keeps the measured widths independent of the screen's DPI.
    font.setPixelSize(26);
    // U+2026, the single-character ellipsis that cut lines must end with.
    const QString ellipsis(QChar(0x2026));
    const QString story = QStringLiteral("Eine Geschichte über Freundschaft, Mut und die Frage, was im Leben wirklich zählt");
    // Each case gives the text, box width and line limit with the expected line count. A single
    // word wider than the box is cut to one line with an ellipsis, text that fits takes as many
    // lines as it needs under the limit, and a limit of 0 gives no lines.
    struct {
        QString Text;
        qreal Width;
        int MaxLines;
        int Lines;
        bool Cut;   // the last line ends in an ellipsis
    } cases[] = {
        {QStringLiteral("Folge 97"), 400, 2, 1, false},
        {QStringLiteral("Fortsetzungsgeschichte"), 60, 1, 1, true},          // one word wider than the box
        {QStringLiteral("Fortsetzungsgeschichte und mehr"), 80, 4, 3, false},
        {story, 300, 2, 2, true},
        {story, 300, 0, 0, false},
    };
    for (const auto &c : cases) {
        const QStringList lines = TimelineWrapLines(c.Text, font, c.Width, c.MaxLines);
        // ASSERT stops this case on a wrong count before the per-line checks index into the list.
        ASSERT_EQ(lines.size(), c.Lines) << c.Text.toStdString();
        for (const QString &line : lines)
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), c.Width) << line.toStdString();
        // With MaxLines 0 the list is empty, so back() is only taken when there are lines.
        if (c.Lines > 0)
            EXPECT_EQ(lines.back().endsWith(ellipsis), c.Cut) << lines.back().toStdString();
    }
    // Whole words on the lines before the last.
    EXPECT_TRUE(TimelineWrapLines(story, font, 300, 2).front().startsWith(QStringLiteral("Eine Geschichte")));
}

TEST_F(TimelineTest, KeysMoveTheSelectionWithinRowsAndAcrossOverlappingCells)
{
    FTimeline->BeginUpdate();
    AddRow("A", {{12, 0, 13, 0, "A1"}, {13, 0, 14, 0, "A2"}});
    AddRow("B", {{12, 30, 13, 30, "B1"}});
    AddRow("C", {{16, 0, 17, 0, "C1"}});
    FTimeline->EndUpdate();
    // Counters for the two callbacks, captured by reference in the lambdas below.
    int leaves = 0, selections = 0;
    FTimeline->OnLeaveFocus = [&](TTimeline *) { ++leaves; };
    FTimeline->OnSelected = [&](TTimeline *) { ++selections; };
    TChannelItem *a = FTimeline->GetChannelItem(0);
    TChannelItem *b = FTimeline->GetChannelItem(1);

    // SetSelected fires OnSelected, which is the first of the three selections counted below.
    FTimeline->SetSelected(a->GetItem(0));
    Press(Qt::Key_Up);   // first row: leave the grid, keep the selection
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(FTimeline->Selected(), a->GetItem(0));

    Press(Qt::Key_Left);   // clamped to the first cell
    EXPECT_EQ(FTimeline->Selected(), a->GetItem(0));
    Press(Qt::Key_Right);
    EXPECT_EQ(FTimeline->Selected(), a->GetItem(1));
    // Right on the last cell of the row keeps it and fires no event.
    Press(Qt::Key_Right);
    EXPECT_EQ(FTimeline->Selected(), a->GetItem(1));

    Press(Qt::Key_Down);   // 13:00-14:00 overlaps 12:30-13:30
    EXPECT_EQ(FTimeline->Selected(), b->GetItem(0));
    Press(Qt::Key_Down);   // nothing in row C overlaps: the selection stays
    EXPECT_EQ(FTimeline->Selected(), b->GetItem(0));
    // Down with no overlapping cell in the next row stays in the grid; only Up on the first row
    // leaves it.
    EXPECT_EQ(leaves, 1);
    // Three events: SetSelected, the move to A2 and the move to B1; key presses that leave the
    // selection unchanged fire none.
    EXPECT_EQ(selections, 3);

    int clicked = -1;
    // The callback receives the channel of the selected row.
    FTimeline->OnSelectClick = [&](TTimeline *, int AChannel) { clicked = AChannel; };
    // Return acts on release and reports channel 1, the row of B1.
    Press(Qt::Key_Return, QEvent::KeyRelease);
    EXPECT_EQ(clicked, 1);
}

TEST_F(TimelineTest, JumpToRoundsDownToTheStepAndSelectsTheRunningCell)
{
    FTimeline->BeginUpdate();
    AddRow("A", {{19, 30, 20, 0, "A1"}, {20, 0, 21, 0, "A2"}});
    AddRow("B", {{19, 45, 20, 15, "B1"}, {20, 15, 21, 0, "B2"}});
    FTimeline->EndUpdate();
    int selections = 0;
    FTimeline->OnSelected = [&](TTimeline *) { ++selections; };

    // 20:07 is rounded down, so the view now starts at 20:00.
    FTimeline->JumpTo(At(20, 7));
    EXPECT_DOUBLE_EQ(FTimeline->StartTime(), At(20, 0));
    // Without a selection the cell running at the jump in the first row is chosen: A2,
    // 20:00-21:00.
    EXPECT_EQ(FTimeline->Selected(), FTimeline->GetChannelItem(0)->GetItem(1));

    // With a selection the jump stays in the selected row.
    FTimeline->SetSelected(FTimeline->GetChannelItem(1)->GetItem(1));
    FTimeline->JumpTo(At(20, 7));
    // From B2 the jump stays in row B and picks B1, 19:45-20:15, the cell running at that time.
    EXPECT_EQ(FTimeline->Selected(), FTimeline->GetChannelItem(1)->GetItem(0));
    EXPECT_EQ(selections, 1);   // jumps select without the event

    FTimeline->JumpTo(0);   // no date: nothing happens
    EXPECT_DOUBLE_EQ(FTimeline->StartTime(), At(20, 0));
}

TEST_F(TimelineTest, NegativeStartChannelCentresThatRow)
{
    // The row height is chosen so that exactly six rows fit.
    FTimeline->Settings().RowHeight = 1070.0f / 6;
    FTimeline->BeginUpdate();
    for (int i = 0; i < 20; ++i)
        AddRow(QString::number(i), {{12, 0, 13, 0, "x"}});
    FTimeline->EndUpdate();
    // A negative start channel centres that channel's row: row 10 with 6 rows shown gives 10 - 6/2
    // = 7.
    FTimeline->SetStartChannel(-10);
    EXPECT_EQ(FTimeline->ShowRows(), 6);
    EXPECT_EQ(FTimeline->StartChannel(), 7);
    // MaxItems is the highest start channel: 20 rows minus 6 shown gives 14.
    EXPECT_EQ(FTimeline->MaxItems(), 14);

    // Past the end the last screen is shown.
    FTimeline->SetStartChannel(18);
    // 18 would leave the screen partly empty, so it is clamped to 14, and rows 14 to 19 are shown.
    EXPECT_EQ(FTimeline->StartChannel(), 14);
    EXPECT_EQ(FTimeline->LastVisibleRow(), 19);
}

TEST_F(TimelineTest, SelectingOffScreenScrollsToItButScrollBarsMayLeaveIt)
{
    FTimeline->BeginUpdate();
    for (int i = 0; i < 30; ++i)
        AddRow(QString::number(i), {{12, 0, 13, 0, "x"}, {22, 10, 23, 0, "late"}});
    FTimeline->EndUpdate();
    FTimeline->SetStartTime(At(12, 0));
    TTimelineItem *late = FTimeline->GetChannelItem(25)->GetItem(1);
    // Selecting a cell off screen moves both the time and the rows so it becomes visible.
    FTimeline->SetSelected(late);
    // 22:10 is rounded down to 22:00 for the new start, as JumpTo rounds.
    EXPECT_DOUBLE_EQ(FTimeline->StartTime(), At(22, 0));
    // The view scrolls just enough: row 25 becomes the bottom visible row.
    EXPECT_EQ(FTimeline->StartChannel(), 25 - FTimeline->ShowRows() + 1);
    EXPECT_GE(late->Rect.left(), 0);

    // A vertical scroll keeps the time and the selection.
    FTimeline->verticalScrollBar()->setValue(0);
    EXPECT_EQ(FTimeline->StartChannel(), 0);
    EXPECT_DOUBLE_EQ(FTimeline->StartTime(), At(22, 0));
    EXPECT_EQ(FTimeline->Selected(), late);

    // The horizontal bar starts at the current step and covers a week.
    FTimeline->horizontalScrollBar()->setValue(0);
    // The bar's first position is the 12:00 step, which is the current time with the pinned clock.
    EXPECT_DOUBLE_EQ(FTimeline->StartTime(), At(12, 0));
    FTimeline->horizontalScrollBar()->setValue(FTimeline->horizontalScrollBar()->maximum());
    // At the maximum the start lies strictly between 5 and 7 TDateTime units after 12:00.
    EXPECT_GT(FTimeline->StartTime(), At(12, 0) + 5);
    EXPECT_LT(FTimeline->StartTime(), At(12, 0) + 7);
}

TEST_F(TimelineTest, LogosAreAskedForOnDrawAndReleasedFarFromTheView)
{
    FTimeline->BeginUpdate();
    for (int i = 0; i < 60; ++i)
        AddRow(QString::number(i), {{12, 0, 13, 0, "x"}});
    FTimeline->EndUpdate();
    QImage logo(64, 32, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::blue);
    std::vector<int> asked;
    // The callback records each channel asked for and stores the logo on that row.
    FTimeline->OnGetBitmap = [&](TTimeline *, TChannelItem *ARow) {
        asked.push_back(ARow->ChannelNr);
        ARow->Bitmap = logo;
    };
    // One request per visible row, so rows below the view are not asked for until they show.
    FTimeline->RenderGrid();
    const int rows = FTimeline->ShowRows();
    ASSERT_EQ(static_cast<int>(asked.size()), rows);
    EXPECT_FALSE(FTimeline->GetChannelItem(0)->Bitmap.isNull());

    // Scrolling to channel 50 releases the logo of row 0, far above the view, and asks for the
    // rows now shown.
    FTimeline->SetStartChannel(50);
    EXPECT_TRUE(FTimeline->GetChannelItem(0)->Bitmap.isNull());
    EXPECT_FALSE(FTimeline->GetChannelItem(50)->Bitmap.isNull());
}

TEST_F(TimelineTest, EmptyControlAndUpdateBracket)
{
    int asked = 0;
    FTimeline->OnGetBitmap = [&](TTimeline *, TChannelItem *) { ++asked; };
    // With no rows there is nothing to ask for, so asked stays 0.
    FTimeline->RenderGrid();
    EXPECT_EQ(FTimeline->MaxItems(), 0);
    // Hit testing on an empty control finds nothing rather than failing.
    EXPECT_EQ(FTimeline->ItemAtPoint(QPointF(500, 200)), nullptr);
    Press(Qt::Key_Down);   // no selection, no rows: nothing to do

    FTimeline->BeginUpdate();
    AddRow("A", {{12, 0, 13, 0, "x"}});
    FTimeline->RenderGrid();   // ignored while updating
    EXPECT_EQ(asked, 0);
    FTimeline->EndUpdate();
    // EndUpdate draws once, asking for the single row's logo exactly once.
    EXPECT_EQ(asked, 1);
}

} // namespace

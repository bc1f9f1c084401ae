/*
 * Lays out and paints the rows of the programme lists. TLibraryModel holds copied row records plus
 * a bounded cache of downloaded pictures, and TLibraryDelegate paints each row from them. While
 * painting, the delegate asks the model for a row's picture. The first request starts a download
 * and returns a null pixmap; when the image arrives, SetPicture stores a scaled copy and emits
 * dataChanged so the view repaints every row using that URL. RecordRect gives one geometry for
 * drawing the record button and for hit-testing the clicks that emit RecordClicked.
 */
#include "guide/LibraryRows.h"

#include "services/RequestStream.h"
#include "widgets/Style.h"

#include <QDateTime>
#include <QEvent>
#include <QImage>
#include <QIODevice>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QGlyphRun>
#include <QTextLayout>
#include <cmath>

namespace {

// The row colours of the control centre's lists.
constexpr QRgb ChannelColor = 0xFFF39700;

// Built from a code point outside the Basic Multilingual Plane, so the QString holds two UTF-16
// units; paint relies on that size when it skips past the character.
const QString ClockGlyph = QString::fromUtf8("\U0001F551");

// Whether some installed font, fallbacks included, draws the clock; without
// an emoji font the character would show as an empty box.
bool ClockGlyphDrawable(const QFont &AFont)
{
    // Lays the character out as one line so that font fallback runs and glyphRuns reports the
    // glyphs actually chosen.
    QTextLayout layout(ClockGlyph, AFont);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Glyph index 0 is a font's missing-glyph box, so any zero means no font supplied the
    // character.
    for (const QGlyphRun &run : runs)
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    // No runs at all also counts as not drawable.
    return !runs.isEmpty();
}

// A small clock face in the pen's colour, centred in ABox.
void DrawClock(QPainter &APainter, const QRectF &ABox)
{
    // The face is a circle of the box's smaller side minus 2, e.g. a 16x16 box gives d = 14,
    // centred in the box.
    const qreal d = std::min(ABox.width(), ABox.height()) - 2;
    const QRectF face(ABox.center().x() - d / 2, ABox.center().y() - d / 2, d, d);
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen = APainter.pen();
    pen.setWidthF(1.2);
    APainter.setPen(pen);
    APainter.setBrush(Qt::NoBrush);
    APainter.drawEllipse(face);
    const QPointF c = face.center();
    // One hand points straight up to 0.22·d below the top of the face, and the other points right
    // for 0.25·d, using the caller's pen colour at width 1.2.
    APainter.drawLine(c, QPointF(c.x(), face.top() + d * 0.22));
    APainter.drawLine(c, QPointF(c.x() + d * 0.25, c.y()));
    APainter.restore();
}
constexpr QRgb RecordTextColor = 0xFFFF4500;
constexpr qreal TextOpacity = 0.8;
// Decoded pictures kept per model; a week of replay has more rows than that,
// but only the visible ones are ever asked for.
constexpr int MaxPictures = 300;

} // namespace

// Joins the channel, three tabs, the clock character and the start (day, month, two-digit year,
// time) and end (time only) of the programme. Paint turns the tabs into spaces and may replace the
// clock with a drawn one.
QString LibraryChannelLine(const QString &AChannel, TDateTime AStart, TDateTime AEnd)
{
    const QDateTime start = QtFromDateTime(AStart);
    const QDateTime end = QtFromDateTime(AEnd);
    return AChannel + QStringLiteral("\t\t\t") + ClockGlyph + QLatin1Char(' ')
           + start.toString(QStringLiteral("dd.MM.yy HH:mm")) + QStringLiteral(" - ")
           + end.toString(QStringLiteral("HH:mm"));
}

QString UpgradeToHttps(const QString &AUrl)
{
    QString result = AUrl;
    const qsizetype at = result.indexOf(QLatin1String("http://"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        result.replace(at, 7, QStringLiteral("https://"));
    return result;
}

// ---------------------------------------------------------------------------

TLibraryModel::TLibraryModel(QObject *AParent)
    : QAbstractListModel(AParent)
{
}

// Taking the rows by value lets callers move a vector in; the reset makes views drop any index
// they hold into the old rows.
void TLibraryModel::SetRows(TLibraryRows ARows)
{
    beginResetModel();
    FRows = std::move(ARows);
    endResetModel();
}

// Returns nullptr for any index outside the rows, so callers such as data, paint and editorEvent
// can pass an unchecked row number.
const TLibraryRow *TLibraryModel::Row(int AIndex) const
{
    if (AIndex < 0 || AIndex >= static_cast<int>(FRows.size()))
        return nullptr;
    return &FRows[static_cast<size_t>(AIndex)];
}

// Out-of-range indexes are ignored. The begin/end pair must bracket the erase so views shift the
// rows that follow.
void TLibraryModel::RemoveRowAt(int AIndex)
{
    if (!Row(AIndex))
        return;
    beginRemoveRows(QModelIndex(), AIndex, AIndex);
    FRows.erase(FRows.begin() + AIndex);
    endRemoveRows();
}

int TLibraryModel::rowCount(const QModelIndex &AParent) const
{
    // A flat list: only the invisible root has children.
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

// Header rows show their Channel text; other rows show Detail, and screen readers also hear the
// channel after a comma. Every other role returns an empty variant, including DecorationRole;
// pictures reach the delegate through Picture instead.
QVariant TLibraryModel::data(const QModelIndex &AIndex, int ARole) const
{
    const TLibraryRow *row = Row(AIndex.row());
    if (!row)
        return {};
    switch (ARole) {
    case Qt::DisplayRole:
        return row->Header ? row->Channel : row->Detail;
    case Qt::AccessibleTextRole:
        return row->Header ? row->Channel : row->Detail + QStringLiteral(", ") + row->Channel;
    case Qt::ToolTipRole:
        return row->Header ? QVariant() : QVariant(row->Detail);
    default:
        return {};
    }
}

// A cache hit returns at once. A URL already in FRequested, whether its download is still running
// or has failed, returns null without a new request. Otherwise the URL is marked first, so
// repeated paints during the download start only one fetch. The method is const for the delegate,
// so the caches are mutable and self is cast to a non-const pointer for the callback.
QPixmap TLibraryModel::Picture(const QString &AUrl) const
{
    if (AUrl.isEmpty())
        return {};
    const auto found = FPictures.constFind(AUrl);
    if (found != FPictures.constEnd())
        return *found;
    if (FRequested.contains(AUrl))
        return {};
    FRequested.insert(AUrl);
    // The model owns the request: a picture arriving after the page is gone
    // is dropped by the download manager.
    auto *self = const_cast<TLibraryModel *>(this);
    RequestStream(AUrl, nullptr, [self, AUrl](QIODevice *AStream, QObject *) {
        // A missing stream becomes empty data, which fails to decode in PictureArrived.
        self->PictureArrived(AUrl, AStream ? AStream->readAll() : QByteArray());
    }, self);
    return {};
}

void TLibraryModel::PictureArrived(const QString &AUrl, const QByteArray &AData)
{
    QImage image;
    if (!image.loadFromData(AData) || image.isNull())
        return;   // stays requested: an undecodable picture is not fetched again
    SetPicture(AUrl, image);
}

// Null images are ignored. Marking the URL requested stops Picture from fetching a URL that was
// set by hand.
void TLibraryModel::SetPicture(const QString &AUrl, const QImage &AImage)
{
    if (AImage.isNull())
        return;
    FRequested.insert(AUrl);
    // When the cache reaches 300 pictures, both sets are wiped rather than trimmed, so rows still
    // on screen fetch their pictures again on the next paint.
    if (FPictures.size() >= MaxPictures) {
        FPictures.clear();
        FRequested.clear();
    }
    // Stored at most 520x340 with the aspect kept, e.g. a 1280x720 image becomes 520x292, which
    // paint then shrinks into the 260-pixel image box.
    FPictures.insert(AUrl, QPixmap::fromImage(AImage.scaled(TLibraryDelegate::ImageWidth * 2, 340, Qt::KeepAspectRatio,
                                                           Qt::SmoothTransformation)));
    // Every row sharing the logo URL is repainted, not just the one that asked for it.
    for (int i = 0; i < static_cast<int>(FRows.size()); ++i)
        if (FRows[static_cast<size_t>(i)].LogoUrl == AUrl)
            emit dataChanged(index(i), index(i), {Qt::DecorationRole});
}

// ---------------------------------------------------------------------------

TLibraryDelegate::TLibraryDelegate(int ARowHeight, QObject *AParent)
    : QStyledItemDelegate(AParent), FRowHeight(ARowHeight)
{
}

QRect TLibraryDelegate::RecordRect(const QRect &ARowRect) const
{
    // Places the button 4 pixels above the row's bottom but never lower than 128 pixels from its
    // top. For example, a row height of 150 gives top + 111, and a row height of 200 gives top +
    // 128. The button sits 10 pixels from the right edge.
    const int top = ARowRect.top() + std::min(128, FRowHeight - RecordHeight - 4);
    return QRect(ARowRect.right() - RecordWidth - 10, top, RecordWidth, RecordHeight);
}

QSize TLibraryDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    const auto *model = qobject_cast<const TLibraryModel *>(AIndex.model());
    const TLibraryRow *row = model ? model->Row(AIndex.row()) : nullptr;
    // The option rect can have no width yet, so 400 is used as a fallback; header rows are always
    // HeaderHeight tall.
    const int width = AOption.rect.width() > 0 ? AOption.rect.width() : 400;
    return QSize(width, row && row->Header ? HeaderHeight : FRowHeight);
}

void TLibraryDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    const auto *model = qobject_cast<const TLibraryModel *>(AIndex.model());
    const TLibraryRow *row = model ? model->Row(AIndex.row()) : nullptr;
    if (!row)
        return;
    const QRect r = AOption.rect;
    APainter->save();
    // The clip keeps the wrapped text and the picture inside the row. The header branch must
    // restore before its early return.
    APainter->setClipRect(r);
    const bool selected = AOption.state & QStyle::State_Selected;
    if (row->Header) {
        APainter->fillRect(r, Style::Color(Style::TColor::Window));
        QFont font = AOption.font;
        font.setPixelSize(15);
        APainter->setFont(font);
        APainter->setOpacity(TextOpacity);
        APainter->setPen(Qt::white);
        APainter->drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, row->Channel);
        APainter->restore();
        return;
    }
    // Selected rows use the accent colour; the others alternate by row number.
    const QColor back = selected ? Style::Color(Style::TColor::AccentDim)
                        : (AIndex.row() % 2) ? Style::Color(Style::TColor::PanelAlt)
                                             : Style::Color(Style::TColor::Panel);
    APainter->fillRect(r, back);

    const QRect image(r.left(), r.top() + 2, ImageWidth, r.height() - 4);
    const QPixmap picture = model->Picture(row->LogoUrl);
    APainter->fillRect(image, Style::Color(Style::TColor::Field));
    if (!picture.isNull()) {
        // Fits the picture to the box width, or to its height when that would overflow, then
        // centres it. For example, 520x340 into 260x146 first gives 260x170, which is too tall, so
        // it becomes 223x146.
        QRectF target = picture.rect();
        target = QRectF(0, 0, image.width(), image.width() * target.height() / std::max<qreal>(1, target.width()));
        if (target.height() > image.height())
            target = QRectF(0, 0, image.height() * picture.width() / std::max(1, picture.height()), image.height());
        target.moveCenter(QRectF(image).center());
        APainter->drawPixmap(target, picture, picture.rect());
    }
    if (!row->Availability.isEmpty()) {
        // The availability strip overlaps the picture, 90 pixels in from the row's left edge.
        const QRect strip(r.left() + 90, r.top() + 15, 160, 24);
        APainter->fillRect(strip, QColor(0, 0, 0, 0xB0));
        APainter->setPen(Qt::white);
        QFont small = AOption.font;
        small.setPixelSize(12);
        APainter->setFont(small);
        APainter->drawText(strip.adjusted(0, 3, 0, -3), Qt::AlignCenter, row->Availability);
    }

    // The texts stop 40 pixels short of the right edge, and a further RecordWidth short when the
    // button is present, so they do not run under it.
    const int textRight = r.right() - 40 - (row->HasRecordButton() ? RecordWidth : 0);
    QFont detail = AOption.font;
    detail.setPixelSize(14);
    detail.setBold(true);
    APainter->setFont(detail);
    APainter->setPen(Qt::white);
    const QRect detailRect(r.left() + TextLeft, r.top() + 5, textRight - r.left() - TextLeft, 22);
    APainter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
                       APainter->fontMetrics().elidedText(row->Detail, Qt::ElideRight, detailRect.width()));

    QFont text = AOption.font;
    text.setPixelSize(12);
    APainter->setFont(text);
    APainter->setOpacity(TextOpacity);
    const int textBottom = r.bottom() - 26;
    // The description fills the space between the title and the channel line; its height is
    // clamped at 0 for very short rows.
    const QRect textRect(r.left() + TextLeft, r.top() + 30, detailRect.width(), std::max(0, textBottom - r.top() - 30));
    APainter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row->Text);
    APainter->setOpacity(1);

    APainter->setPen(QColor::fromRgba(ChannelColor));
    // Tabs are drawn as a wide gap between the channel name and the time.
    QString channel = row->Channel;
    channel.replace(QStringLiteral("\t\t\t"), QStringLiteral("      "));
    const QRect channelRect(r.left() + TextLeft, r.bottom() - 24, detailRect.width(), 20);
    // Checked only once, with the 12-pixel text font current at the first paint; every later paint
    // reuses the answer.
    static const bool clockDrawable = ClockGlyphDrawable(APainter->font());
    // When the font can draw the clock, or the line contains no clock, the line is drawn as plain
    // text.
    const qsizetype clock = clockDrawable ? -1 : channel.indexOf(ClockGlyph);
    if (clock < 0) {
        APainter->drawText(channelRect, Qt::AlignLeft | Qt::AlignVCenter, channel);
    } else {
        const QString before = channel.left(clock);
        const qreal x = channelRect.left() + APainter->fontMetrics().horizontalAdvance(before);
        const qreal size = APainter->fontMetrics().height();
        APainter->drawText(channelRect, Qt::AlignLeft | Qt::AlignVCenter, before);
        // Draws the clock in a square one font-height wide, then starts the rest of the text just
        // after it, rounded up to a whole pixel.
        DrawClock(*APainter, QRectF(x, channelRect.center().y() - size / 2 + 1, size, size));
        APainter->drawText(channelRect.adjusted(static_cast<int>(std::ceil(x + size)) - channelRect.left(), 0, 0, 0),
                           Qt::AlignLeft | Qt::AlignVCenter, channel.mid(clock + ClockGlyph.size()));
    }

    if (row->HasRecordButton()) {
        const QRect button = RecordRect(r);
        APainter->setPen(Style::Color(Style::TColor::Border));
        APainter->setBrush(Style::Color(Style::TColor::Button));
        // Shrinking by one pixel keeps the pen's right and bottom edges inside the clip.
        APainter->drawRoundedRect(button.adjusted(0, 0, -1, -1), 4, 4);
        APainter->setPen(QColor::fromRgba(RecordTextColor));
        QFont record = AOption.font;
        record.setPixelSize(13);
        record.setBold(true);
        APainter->setFont(record);
        APainter->drawText(button, Qt::AlignCenter, tr("Aufnahme"));
    }
    APainter->restore();
}

// Only a left-button release inside RecordRect on a row whose button is shown emits RecordClicked
// and consumes the event; everything else, including the press, goes to the base class so
// selection still works.
bool TLibraryDelegate::editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                                   const QModelIndex &AIndex)
{
    if (AEvent->type() == QEvent::MouseButtonRelease) {
        const auto *model = qobject_cast<const TLibraryModel *>(AModel);
        const TLibraryRow *row = model ? model->Row(AIndex.row()) : nullptr;
        const auto *mouse = static_cast<QMouseEvent *>(AEvent);
        if (row && row->HasRecordButton() && mouse->button() == Qt::LeftButton
            && RecordRect(AOption.rect).contains(mouse->position().toPoint())) {
            emit RecordClicked(AIndex);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(AEvent, AModel, AOption, AIndex);
}

void SetUpLibraryView(QListView *AView, TLibraryModel *AModel, TLibraryDelegate *ADelegate)
{
    AView->setModel(AModel);
    AView->setItemDelegate(ADelegate);
    AView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows always take the view's width; their texts wrap or are cut.
    AView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AView->setSelectionMode(QAbstractItemView::SingleSelection);
    AView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Header rows are shorter than programme rows, so sizes cannot be uniform.
    AView->setUniformItemSizes(false);
    AView->setMouseTracking(true);
}

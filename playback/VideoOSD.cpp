/*
 * Supplies the texts and channel-list rows of the video window's on-screen display. Format lines
 * come from bandwidth, codec and resolution texts, with the codecs matched against two tables;
 * HH:mm and duration texts come from plain formatting helpers. TChannelRowsModel turns channel ids
 * into row texts and logos, reading the channel list and EPG buffer anew on each data() call.
 * Logos are fetched asynchronously, cached per id and announced with dataChanged.
 * TChannelRowDelegate paints each row from the model's roles, so painting is what first triggers a
 * logo request.
 */
#include "playback/VideoOSD.h"

#include "core/Globals.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/LogoArchive.h"
#include "services/RequestStream.h"
#include "widgets/Style.h"

#include <QIODevice>
#include <QPainter>
#include <QPointer>
#include <cmath>
#include <iterator>

namespace VideoOSD {

// Searched top to bottom, so the first row whose media type occurs in the codecs text wins; row 0
// is also the fallback.
const TCodec VideoCodecs[7] = {
    {"H.264 level 3.0", "baseline", "avc1.42E01E"},
    {"H.264 level 3.1", "baseline", "avc1.42E01F"},
    {"H.264 level 3.1", "main", "avc1.4D401F"},
    {"H.264 level 4.0", "main", "avc1.4D4028"},
    {"H.264 level 4.0", "high", "avc1.640028"},
    {"H.264 level 4.1", "high", "avc1.640029"},
    {"H.264 level 4.2", "high", "avc1.64002A"},
};

const TCodec AudioCodecs[4] = {
    {"AAC", "High Complexity", "mp4a.40.5"},
    {"AAC", "Low Complexity", "mp4a.40.2"},
    {"MP3", "", "mp4a.69"},
    {"MP3", "", "mp4a.6B"},
};

// Case-sensitive substring search over ACount rows. Example: in "avc1.4d401f,mp4a.40.2" the audio
// table skips "mp4a.40.5" and matches "mp4a.40.2", giving AAC Low Complexity.
const TCodec &FindCodec(const TCodec *ARows, int ACount, const QString &ACodecs)
{
    for (int i = 0; i < ACount; ++i)
        if (ACodecs.contains(QLatin1String(ARows[i].MediaType), Qt::CaseSensitive))
            return ARows[i];
    // With no match the first row is returned, so ARows must hold at least one row.
    return ARows[0];
}

TFormatInfo FormatInfo(const QString &ABandwidth, const QString &ACodecs, const QString &AResolution,
                       const QLocale &ALocale)
{
    // The page does not report the stream's format yet, so every caller
    // passes empty texts and these typical values of the service are shown.
    const QString bandwidth = ABandwidth.isEmpty() ? QStringLiteral("5142517") : ABandwidth;
    const QString codecs = ACodecs.isEmpty() ? QStringLiteral("avc1.4d401f,mp4a.40.2") : ACodecs;
    const QString resolution = AResolution.isEmpty() ? QStringLiteral("1280x720") : AResolution;
    const TCodec &video = FindCodec(VideoCodecs, static_cast<int>(std::size(VideoCodecs)), codecs);
    const TCodec &audio = FindCodec(AudioCodecs, static_cast<int>(std::size(AudioCodecs)), codecs);
    bool ok = false;
    // Surrounding spaces are ignored; a non-numeric value shows as 0.00 Mbps. Example: 5142517 /
    // 1048576 ≈ 4.904, shown with two decimals in ALocale's format.
    const qlonglong bits = bandwidth.trimmed().toLongLong(&ok);
    const double mbps = ok ? static_cast<double>(bits) / 1048576.0 : 0.0;
    TFormatInfo result;
    result.Video = QStringLiteral("Video: %1, %2 Mbps, %3")
                       .arg(QString::fromLatin1(video.Codec), ALocale.toString(mbps, 'f', 2), resolution);
    result.Audio = QStringLiteral("Audio: %1, %2")
                       .arg(QString::fromLatin1(audio.Codec), QString::fromLatin1(audio.Profile));
    return result;
}

QString TimeText(TDateTime ATime)
{
    // 24-hour clock, minutes only; seconds are dropped.
    return QtFromDateTime(ATime).toString(QStringLiteral("HH:mm"));
}

QString TimeRangeText(TDateTime AFrom, TDateTime ATo)
{
    return TimeText(AFrom) + QStringLiteral(" - ") + TimeText(ATo);
}

QString DateTimeText(TDateTime ATime)
{
    return QtFromDateTime(ATime).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString DurationText(int64_t AUnits)
{
    // Negative lengths read as "00:00".
    if (AUnits < 0)
        AUnits = 0;
    // Only whole minutes count, and hours wrap at 24. Example: 90 minutes gives "01:30", and 25
    // hours gives "01:00".
    const int64_t minutes = AUnits / (MediaUnitsPerSecond * 60);
    return QStringLiteral("%1:%2")
        .arg(static_cast<qlonglong>((minutes / 60) % 24), 2, 10, QLatin1Char('0'))
        .arg(static_cast<qlonglong>(minutes % 60), 2, 10, QLatin1Char('0'));
}

} // namespace VideoOSD

// ------------------------------------------------------------------ TChannelRowsModel

TChannelRowsModel::TChannelRowsModel(QObject *AParent) : QAbstractListModel(AParent) {}

void TChannelRowsModel::SetIds(const std::vector<int64_t> &AIds)
{
    // A full reset makes the view drop and re-read every row; the logo cache and request set are
    // kept.
    beginResetModel();
    FIds = AIds;
    endResetModel();
}

int64_t TChannelRowsModel::IdAt(int ARow) const
{
    // Out-of-range rows give -1, which data() treats as no row.
    if (ARow < 0 || ARow >= static_cast<int>(FIds.size()))
        return -1;
    return FIds[static_cast<size_t>(ARow)];
}

int TChannelRowsModel::RowOf(int64_t AId) const
{
    // Linear search; for an id listed twice the first row is returned.
    for (size_t i = 0; i < FIds.size(); ++i)
        if (FIds[i] == AId)
            return static_cast<int>(i);
    return -1;
}

int TChannelRowsModel::rowCount(const QModelIndex &AParent) const
{
    // A flat list: only the invisible root has rows.
    return AParent.isValid() ? 0 : static_cast<int>(FIds.size());
}

QVariant TChannelRowsModel::data(const QModelIndex &AIndex, int ARole) const
{
    const int64_t id = IdAt(AIndex.row());
    if (id == -1)
        return {};
    if (ARole == IdRole)
        return QVariant::fromValue<qlonglong>(id);
    // Other roles return nothing without consulting the channel list; FLookups counts only the
    // look-ups that reach it.
    if (ARole != EventRole && ARole != TimeRole && ARole != LogoRole && ARole != Qt::DisplayRole &&
        ARole != Qt::AccessibleTextRole)
        return {};
    ++FLookups;
    const int index = ChannelList().IndexOf(id);
    // An id missing from the channel list yields an empty row; TimeRole still gives an empty
    // string so the delegate draws no text.
    if (index < 0)
        return ARole == TimeRole ? QVariant(QString()) : QVariant();
    const TBaseChannel *channel = ChannelList().Item(index);
    // A cached logo is returned at once; otherwise a fetch starts and the row draws without a logo
    // until dataChanged arrives.
    if (ARole == LogoRole) {
        const auto found = FLogoCache.constFind(id);
        if (found != FLogoCache.constEnd())
            return found.value();
        RequestLogo(id, channel->Logo(), channel->LogoOnline());
        return {};
    }
    // Without a current programme the event line falls back to the channel name and the time line
    // to "00:00 - 23:59".
    const TEPGItem now = EPGBuffer()->ItemAt(id, Now());
    const bool has = now.IsValid();
    switch (ARole) {
    case EventRole:
        return has ? now.Title : channel->Name();
    case TimeRole:
        return has ? VideoOSD::TimeRangeText(now.Time, now.EndTime()) : QStringLiteral("00:00 - 23:59");
    default:   // display and accessible text: what the row says
        return has ? channel->Name() + QStringLiteral(": ") + now.Title : channel->Name();
    }
}

void TChannelRowsModel::RequestLogo(int64_t AId, const QString &ALogo, const QString &ALogoOnline) const
{
    // Each id is requested at most once per round.
    if (FLogoRequested.contains(AId))
        return;
    // Once MaxLogos ids have been requested, both the request set and the cache are emptied, so
    // later paints request logos again.
    if (FLogoRequested.size() >= MaxLogos) {
        FLogoRequested.clear();
        FLogoCache.clear();
    }
    // The id is recorded before the source check, so a channel without a usable source is not
    // retried within the round.
    FLogoRequested.insert(AId);
    const TLogoArchive *logos = FLogos ? FLogos() : nullptr;
    const QString source = ChooseLogoSource(ALogo, ALogoOnline, logos);
    if (source.isEmpty())
        return;
    // The QPointer makes a reply that arrives after the model is destroyed do nothing; the model
    // is also the request's context object.
    QPointer<TChannelRowsModel> self(const_cast<TChannelRowsModel *>(this));
    RequestStream(
        source, logos,
        [self, AId](QIODevice *AStream, QObject *) {
            if (!self || !AStream)
                return;
            QImage image;
            // Undecodable data is dropped, and the id stays in the request set.
            if (!image.loadFromData(AStream->readAll()) || image.isNull())
                return;
            self->FLogoCache.insert(AId, image);
            // The row is looked up again because SetIds may have replaced the ids meanwhile; if
            // the id is gone, the image is only cached.
            const int row = self->RowOf(AId);
            if (row >= 0) {
                const QModelIndex index = self->index(row);
                emit self->dataChanged(index, index, {LogoRole});
            }
        },
        const_cast<TChannelRowsModel *>(this));
}

// ------------------------------------------------------------------ TChannelRowDelegate

void TChannelRowDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                const QModelIndex &AIndex) const
{
    // Paired with restore() because font, pen and opacity are changed below.
    APainter->save();
    const QRect r = AOption.rect;
    if (AOption.state & QStyle::State_Selected)
        APainter->fillRect(r, Style::Color(Style::TColor::AccentDim));
    else if (AOption.state & QStyle::State_MouseOver)
        APainter->fillRect(r, Style::Color(Style::TColor::Hover));

    const QImage logo = AIndex.data(TChannelRowsModel::LogoRole).value<QImage>();
    if (!logo.isNull()) {
        // The logo column starts 10 px in, LogoWidth wide and inset 10 px top and bottom; FitRect
        // sets the picture rectangle against that area.
        QRect target(r.left() + 10, r.top(), TChannelRowsModel::LogoWidth, r.height());
        QRect picture(QPoint(0, 0), logo.size());
        FitRect(picture, target.adjusted(0, 10, 0, -10));
        APainter->setRenderHint(QPainter::SmoothPixmapTransform);
        APainter->drawImage(picture, logo);
    }
    // The texts take the row width minus the logo column and a margin.
    const int textLeft = r.left() + 60;
    // Example: a 353 px row leaves 263 px for text starting 60 px in; rows narrower than 90 px get
    // width 0.
    const int textWidth = std::max(0, r.width() - 90);
    QFont eventFont = AOption.font;
    eventFont.setPixelSize(20);
    APainter->setFont(eventFont);
    APainter->setPen(Style::Color(Style::TColor::TextBright));
    const QString event = AIndex.data(TChannelRowsModel::EventRole).toString();
    // The event fills the upper 30 px, bottom-aligned and elided at the right; the time fills the
    // next 30 px at 0.8 opacity.
    APainter->drawText(QRect(textLeft, r.top(), textWidth, 30), Qt::AlignLeft | Qt::AlignBottom,
                       APainter->fontMetrics().elidedText(event, Qt::ElideRight, textWidth));
    QFont timeFont = AOption.font;
    timeFont.setPixelSize(13);
    APainter->setFont(timeFont);
    APainter->setOpacity(0.8);
    APainter->setPen(Style::Color(Style::TColor::Text));
    APainter->drawText(QRect(textLeft, r.top() + 30, textWidth, 30), Qt::AlignLeft | Qt::AlignTop,
                       AIndex.data(TChannelRowsModel::TimeRole).toString());
    APainter->restore();
}

QSize TChannelRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The width equals TfrmVideo::ChannelListWidth; the height is the model's fixed row height.
    return QSize(353, TChannelRowsModel::RowHeight);
}

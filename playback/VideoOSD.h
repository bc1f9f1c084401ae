#pragma once
// Pieces of the video window's on-screen display that need no window: the
// format-info texts with their codec table, the time texts, and the channel
// list's model and row painter.

#include "platform/DateTime.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QLocale>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <vector>

class TLogoArchive;

namespace VideoOSD {

struct TCodec {
    const char *Codec;
    const char *Profile;
    const char *MediaType;
};

extern const TCodec VideoCodecs[7];
extern const TCodec AudioCodecs[4];

// The first row whose media type occurs in ACodecs (case-sensitive), or the
// first row when none does.
const TCodec &FindCodec(const TCodec *ARows, int ACount, const QString &ACodecs);

struct TFormatInfo {
    QString Video;
    QString Audio;
};
// The two lines of the format box; empty arguments take the stream defaults.
TFormatInfo FormatInfo(const QString &ABandwidth, const QString &ACodecs, const QString &AResolution,
                       const QLocale &ALocale = QLocale());

// "hh:nn", "hh:nn - hh:nn" and "dd.mm.yyyy hh:nn" of local date-times.
QString TimeText(TDateTime ATime);
QString TimeRangeText(TDateTime AFrom, TDateTime ATo);
QString DateTimeText(TDateTime ATime);
// A duration in 100-ns units as "hh:nn".
QString DurationText(int64_t AUnits);

} // namespace VideoOSD

// The rows of the channel list: channel ids only, so a line-up import that
// frees channels never leaves the list with a dangling channel. What a row
// shows is looked up when the view asks for it, which it does for the rows it
// paints.
class TChannelRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum TRole { IdRole = Qt::UserRole + 1, EventRole, TimeRole, LogoRole };
    static constexpr int RowHeight = 60;
    static constexpr int LogoWidth = 40;
    static constexpr int MaxLogos = 512;   // cached logo pictures

    explicit TChannelRowsModel(QObject *AParent = nullptr);

    void SetIds(const std::vector<int64_t> &AIds);
    const std::vector<int64_t> &Ids() const { return FIds; }
    int64_t IdAt(int ARow) const;
    int RowOf(int64_t AId) const;
    void SetLogos(std::function<const TLogoArchive *()> ALogos) { FLogos = std::move(ALogos); }
    // Counts look-ups, so a test sees that only painted rows are read.
    int Lookups() const { return FLookups; }

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;

private:
    void RequestLogo(int64_t AId, const QString &ALogo, const QString &ALogoOnline) const;

    std::vector<int64_t> FIds;
    std::function<const TLogoArchive *()> FLogos;
    mutable QHash<int64_t, QImage> FLogoCache;
    mutable QSet<int64_t> FLogoRequested;
    mutable int FLookups = 0;
};

// Paints one row: logo on the left, the current programme title and its time.
class TChannelRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
};

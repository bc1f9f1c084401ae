#pragma once
// The rows of the control centre's programme lists (smart-EPG results, replay,
// archive, recordings): a plain row record, a list model refilled by one
// reset, and a delegate that paints a row the same way on every page.

#include "platform/DateTime.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>
#include <cstdint>
#include <vector>

class QListView;

// One list row: a copy of what the page shows, so no row points into the
// guide store, the recorder or the replay cache.
struct TLibraryRow {
    bool Header = false;          // a channel header row of the replay list
    QString Channel;              // the orange line (or the header text)
    QString Detail;               // the bold title
    QString Text;
    QString LogoUrl;              // the picture at the left
    QString StreamUrl;
    QString EventId;
    QString Availability;         // archive only: "Verfügbar bis: …"
    TDateTime StartTime = 0;
    TDateTime Duration = 0;
    int64_t ChannelId = 0;
    int32_t Id = 0;               // recording id
    int Tag = -1;                 // index into the page's source list; -1 for headers
    bool CanRecord = false;
    bool ShowRecord = false;      // the row offers the "Aufnahme" button

    // The button is drawn, narrows the texts and takes clicks only together.
    bool HasRecordButton() const { return ShowRecord && CanRecord; }
};
using TLibraryRows = std::vector<TLibraryRow>;

// "Channel<tab><tab><tab>🕑 dd.mm.yy hh:nn - hh:nn".
QString LibraryChannelLine(const QString &AChannel, TDateTime AStart, TDateTime AEnd);
// The first "http://" becomes "https://" (letter case as found).
QString UpgradeToHttps(const QString &AUrl);

class TLibraryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum TRole { RowRole = Qt::UserRole + 1 };

    explicit TLibraryModel(QObject *AParent = nullptr);

    // Replaces every row in one reset.
    void SetRows(TLibraryRows ARows);
    void Clear() { SetRows({}); }
    const TLibraryRows &Rows() const { return FRows; }
    const TLibraryRow *Row(int AIndex) const;
    void RemoveRowAt(int AIndex);

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;

    // The row's picture, fetched on first use and kept (a bounded cache);
    // a null pixmap until it has arrived or when it cannot be decoded.
    QPixmap Picture(const QString &AUrl) const;
    // Stores a picture already at hand (one the host decoded before).
    void SetPicture(const QString &AUrl, const QImage &AImage);
    bool HasPicture(const QString &AUrl) const { return FPictures.contains(AUrl); }

private:
    void PictureArrived(const QString &AUrl, const QByteArray &AData);

    TLibraryRows FRows;
    mutable QHash<QString, QPixmap> FPictures;
    mutable QSet<QString> FRequested;
};

class TLibraryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ImageWidth = 260;
    static constexpr int HeaderHeight = 22;
    static constexpr int RecordWidth = 80;
    static constexpr int RecordHeight = 35;
    static constexpr int TextLeft = 265;

    TLibraryDelegate(int ARowHeight, QObject *AParent = nullptr);

    int RowHeight() const { return FRowHeight; }
    // The "Aufnahme" button of a row drawn in ARowRect.
    QRect RecordRect(const QRect &ARowRect) const;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    bool editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                     const QModelIndex &AIndex) override;

signals:
    void RecordClicked(const QModelIndex &AIndex);

private:
    int FRowHeight;
};

// A list view set up for library rows (uniform look, per-pixel scrolling).
void SetUpLibraryView(QListView *AView, TLibraryModel *AModel, TLibraryDelegate *ADelegate);

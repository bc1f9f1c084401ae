#pragma once
// The rows of a channel list view (control centre, video windows, smart EPG):
// what BuildChannelList puts in and LoadImage completes. A row keeps the
// channel's id and list index, never a pointer to the channel, so a line-up
// import or "Aktualisiere Senderliste" cannot leave a view holding a freed
// channel; a view refills with one model reset.

#include <QAbstractListModel>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

class TChannelList;
class TFavorites;

class TChannelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The named values of a row.
    enum TRole {
        SenderRole = Qt::UserRole + 1,  // "Sender": channel name
        ProviderRole,                   // "Provider"
        TextRole,                       // "Text": channel name
        EventRole,                      // "Event": name until a window sets a title
        LogoRole,                       // "Logo"
        LogoUrlRole,                    // "LogoUrl"
        IdRole,                         // "Id": channel id (qint64)
        TagRole,                        // the channel's index in the channel list
        ImageRole,                      // "Image": the logo picture (QImage), empty until loaded
    };

    struct TRow {
        int64_t Id = -1;
        int Tag = -1;
        QString Sender;
        QString Provider;
        QString Event;
        QString Logo;
        QString LogoUrl;
        QImage Image;
        bool ImageRequested = false;
    };

    explicit TChannelListModel(QObject *AParent = nullptr);

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // One row per channel in list order, or with AFavoritesOnly one per
    // favourite whose channel is in the list, in favourites order.
    void Fill(const TChannelList &AChannels, const TFavorites &AFavorites, bool AFavoritesOnly);
    void Clear();

    const TRow *Row(int ARow) const;
    int64_t ChannelId(int ARow) const;
    int Tag(int ARow) const;
    // The first row of a channel id, -1 when none.
    int RowOf(int64_t AId) const;
    bool FavoritesOnly() const { return FFavoritesOnly; }

    void SetEvent(int ARow, const QString &AText);
    // Marks the row's picture as being loaded and gives it its first (clear)
    // image; false when it was asked for before, so each row loads once.
    bool BeginImage(int ARow, const QSize &ASize);
    void SetImage(int ARow, const QImage &AImage);

private:
    std::vector<TRow> FRows;
    bool FFavoritesOnly = false;
};

/*
 * Holds the rows of a channel list view as plain copies of channel data, so the view never points
 * into the channel list. Fill rebuilds every row inside one model reset. SetEvent and SetImage
 * then change single rows and emit dataChanged only for the roles they touch. Images are loaded in
 * two steps: BeginImage marks a row and gives it a transparent placeholder of the requested size,
 * and SetImage later replaces that placeholder with the loaded picture.
 */
#include "app/ChannelListModel.h"

#include "data/ChannelList.h"
#include "data/Favorites.h"

TChannelListModel::TChannelListModel(QObject *AParent)
    : QAbstractListModel(AParent)
{
}

int TChannelListModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

QVariant TChannelListModel::data(const QModelIndex &AIndex, int ARole) const
{
    const TRow *row = Row(AIndex.row());
    if (!row || AIndex.column() != 0)
        return QVariant();
    switch (ARole) {
    case Qt::DisplayRole:
    case SenderRole:
    case TextRole:
        return row->Sender;
    case ProviderRole:
        return row->Provider;
    case EventRole:
        return row->Event;
    case LogoRole:
        return row->Logo;
    case LogoUrlRole:
        return row->LogoUrl;
    case IdRole:
        // The id is wrapped as qint64, so the variant keeps its full 64-bit width.
        return QVariant::fromValue<qint64>(row->Id);
    case TagRole:
        return row->Tag;
    case Qt::DecorationRole:
    case ImageRole:
        // A null image gives an invalid variant, so a view shows no decoration until BeginImage or
        // SetImage has set one.
        return row->Image.isNull() ? QVariant() : QVariant(row->Image);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> TChannelListModel::roleNames() const
{
    return {{SenderRole, "Sender"}, {ProviderRole, "Provider"}, {TextRole, "Text"},   {EventRole, "Event"},
            {LogoRole, "Logo"},     {LogoUrlRole, "LogoUrl"},   {IdRole, "Id"},       {TagRole, "Tag"},
            {ImageRole, "Image"}};
}

void TChannelListModel::Fill(const TChannelList &AChannels, const TFavorites &AFavorites, bool AFavoritesOnly)
{
    beginResetModel();
    FRows.clear();
    FFavoritesOnly = AFavoritesOnly;
    // Tag records the index in AChannels. Event starts as the channel name until SetEvent replaces
    // it.
    auto add = [this, &AChannels](int AIndex) {
        const TBaseChannel *channel = AChannels[AIndex];
        TRow row;
        row.Id = channel->ID();
        row.Tag = AIndex;
        row.Sender = channel->Name();
        row.Provider = channel->Provider();
        row.Event = channel->Name();
        row.Logo = channel->Logo();
        row.LogoUrl = channel->LogoOnline();
        FRows.push_back(std::move(row));
    };
    if (!AFavoritesOnly) {
        // Only the full list knows its row count in advance, because the favourites path can skip
        // ids.
        FRows.reserve(static_cast<size_t>(AChannels.Count()));
        for (int i = 0; i < AChannels.Count(); ++i)
            add(i);
    } else {
        for (const int64_t id : AFavorites.Items()) {
            const int index = AChannels.IndexOf(id);
            // Favourites whose id is not in the list are dropped. With favourites 7, 99 and 3 and
            // no channel 99, the model gets two rows, in the order 7, 3.
            if (index >= 0)
                add(index);
        }
    }
    endResetModel();
}

void TChannelListModel::Clear()
{
    beginResetModel();
    FRows.clear();
    endResetModel();
}

const TChannelListModel::TRow *TChannelListModel::Row(int ARow) const
{
    // Every per-row accessor shares this bounds check. Out-of-range rows give null, which
    // ChannelId and Tag turn into -1.
    if (ARow < 0 || ARow >= static_cast<int>(FRows.size()))
        return nullptr;
    return &FRows[static_cast<size_t>(ARow)];
}

int64_t TChannelListModel::ChannelId(int ARow) const
{
    const TRow *row = Row(ARow);
    return row ? row->Id : -1;
}

int TChannelListModel::Tag(int ARow) const
{
    const TRow *row = Row(ARow);
    return row ? row->Tag : -1;
}

int TChannelListModel::RowOf(int64_t AId) const
{
    // A linear scan that returns the first match, so a later row with a duplicate id is never
    // found.
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Id == AId)
            return static_cast<int>(i);
    return -1;
}

void TChannelListModel::SetEvent(int ARow, const QString &AText)
{
    if (!Row(ARow))
        return;
    FRows[static_cast<size_t>(ARow)].Event = AText;
    const QModelIndex i = index(ARow);
    emit dataChanged(i, i, {EventRole});
}

bool TChannelListModel::BeginImage(int ARow, const QSize &ASize)
{
    // Fill builds fresh rows with the flag cleared, so each row loads at most once per fill. An
    // empty size is refused before the flag is set.
    if (!Row(ARow) || FRows[static_cast<size_t>(ARow)].ImageRequested || ASize.isEmpty())
        return false;
    TRow &row = FRows[static_cast<size_t>(ARow)];
    row.ImageRequested = true;
    row.Image = QImage(ASize, QImage::Format_ARGB32_Premultiplied);
    row.Image.fill(Qt::transparent);
    return true;
}

void TChannelListModel::SetImage(int ARow, const QImage &AImage)
{
    if (!Row(ARow))
        return;
    FRows[static_cast<size_t>(ARow)].Image = AImage;
    const QModelIndex i = index(ARow);
    // Both roles are named because data() serves the same image under ImageRole and
    // Qt::DecorationRole.
    emit dataChanged(i, i, {ImageRole, Qt::DecorationRole});
}

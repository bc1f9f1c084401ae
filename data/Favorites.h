#pragma once
// The user's favourite channels as an ordered list of channel ids, kept in
// "favorites.xml". An id need not be in the channel list (windows skip it).
// Used on the user-interface thread only.

#include "data/ChannelList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

class TFavorites {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // 0 for an index outside the list.
    int64_t Item(int AIndex) const { return AIndex >= 0 && AIndex < Count() ? FItems.at(AIndex) : 0; }
    int64_t operator[](int AIndex) const { return Item(AIndex); }
    const QList<int64_t> &Items() const { return FItems; }

    bool IsFavorite(int64_t AKey) const { return FItems.contains(AKey); }
    int IndexOf(int64_t AKey) const { return static_cast<int>(FItems.indexOf(AKey)); }
    void Add(int64_t AKey) { FItems.append(AKey); }
    // Removes the first occurrence; false when absent.
    bool Remove(int64_t AKey);
    void Delete(int AIndex);
    void Move(int AFrom, int ATo);
    void Clear() { FItems.clear(); }

    // Reads "favorites.xml" content (encoding from its declaration). Without a
    // root element the list stays as it was; otherwise it is replaced by the ids
    // of the root's children, whatever the element names. AError reports a load
    // that stopped at an unreadable id or broken XML; ids read before it stay.
    // True when a root element was found.
    bool LoadFromStream(const QByteArray &AData, TLoadError *AError = nullptr);
    // A missing file leaves the list as it is and gives false.
    bool LoadFromFile(const QString &AFileName, TLoadError *AError = nullptr);

    QByteArray SaveToBytes() const;
    // Replaces the file atomically; on failure the previous file stays.
    bool SaveToFile(const QString &AFileName) const;

private:
    QList<int64_t> FItems;
};

// The process-wide favourites, created empty on first use.
TFavorites &Favorites();

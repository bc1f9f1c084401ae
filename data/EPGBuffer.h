#pragma once
// The programme guide in memory and in "epgbuffer.db": per channel the events
// from today on, indexed by event number and by start time.
//
// Locking: one process-wide re-entrant lock (EPGLock()) guards every
// TEPGBuffer's channel vector, FChanged, FCurChannelID and FEPGOffset, each
// TEventList with its TTimeList, and every field of the events the stores own.
// The getters of TEPGClass take it for each read, so an event handed out by a
// query can be read on another thread while downloads add to the store. An
// event pointer stays valid only until the store frees it (ClearBuffer, Load,
// RemoveEventList, or a later AddEntry that merges it into a neighbour): hold
// TEPGLocker across a query and the use of its result when that matters.
// Setters other than SetPicture do not lock: they are meant for an Entry the
// caller still owns.

#include "platform/DateTime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QIODevice;
class TByteReader;
class TByteWriter;
struct TEPGSearchRec;

// The store lock shared by all stores and events of the process. A standard
// recursive mutex rather than Qt's: ThreadSanitizer sees through pthread
// locks but not through Qt's futex fast path, and the store is the one
// structure the download threads share.
std::recursive_mutex &EPGLock();

// Holds the store lock for its scope.
class TEPGLocker {
public:
    TEPGLocker() { EPGLock().lock(); }
    ~TEPGLocker() { EPGLock().unlock(); }
    TEPGLocker(const TEPGLocker &) = delete;
    TEPGLocker &operator=(const TEPGLocker &) = delete;
};

// Format version of "epgbuffer.db".
constexpr uint16_t EPGFileVersion = 274;

// x rounded to whole minutes, halves to the even neighbour.
TDateTime RoundToMinute(TDateTime AValue);

// One programme of one channel.
class TEPGClass {
public:
    TEPGClass() = default;
    // Copies every stored field (Flags included) under the lock, so that a
    // reader can take a private copy of a store event.
    TEPGClass(const TEPGClass &AOther);
    TEPGClass &operator=(const TEPGClass &AOther);
    // Moves do not lock: only an event the caller owns can be moved from.
    TEPGClass(TEPGClass &&) noexcept = default;
    TEPGClass &operator=(TEPGClass &&) noexcept = default;

    int64_t EPGChannelID() const;
    uint32_t EventID() const;
    TDateTime Time() const;
    TDateTime Duration() const;
    TDateTime EndTime() const;
    QString Event() const;          // short description (sub-title)
    QString Title() const;
    QString Description() const;
    QString Picture() const;
    uint8_t Content() const;
    uint8_t MinimumAge() const;
    uint32_t PDC() const;
    uint8_t Flags() const;
    QString ExtRef() const;
    QString Rights() const;
    QString RecFileId() const;
    QString GnID() const;
    QString UsageRights() const;
    // Whether the usage rights allow a network recording.
    bool CanRecord() const;
    // The texts without a copy, for code that holds the store lock for as
    // long as it uses them (a search filter does).
    const QString &TitleRef() const { return FTitle; }
    const QString &EventRef() const { return FEvent; }
    const QString &DescriptionRef() const { return FDescription; }

    void SetEPGChannelID(int64_t AValue) { FEPGChannelID = AValue; }
    void SetEventID(uint32_t AValue) { FEventID = AValue; }
    void SetTime(TDateTime AValue) { FTime = AValue; }
    void SetDuration(TDateTime AValue) { FDuration = AValue; }
    void SetEvent(const QString &AValue) { FEvent = AValue; }
    void SetEvent(QString &&AValue) { FEvent = std::move(AValue); }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    void SetTitle(QString &&AValue) { FTitle = std::move(AValue); }
    void SetDescription(const QString &AValue) { FDescription = AValue; }
    void SetDescription(QString &&AValue) { FDescription = std::move(AValue); }
    void SetPicture(const QString &AValue);   // takes the lock: the guide fills pictures late
    // For an entry the caller alone owns (one being filled): no lock.
    void InitPicture(QString AValue) { FPicture = std::move(AValue); }
    void SetContent(uint8_t AValue) { FContent = AValue; }
    void SetMinimumAge(uint8_t AValue) { FMinimumAge = AValue; }
    void SetPDC(uint32_t AValue) { FPDC = AValue; }
    void SetFlags(uint8_t AValue) { FFlags = AValue; }
    void SetExtRef(const QString &AValue) { FExtRef = AValue; }
    void SetExtRef(QString &&AValue) { FExtRef = std::move(AValue); }
    void SetRights(const QString &AValue) { FRights = AValue; }
    void SetRights(QString &&AValue) { FRights = std::move(AValue); }
    void SetRecFileId(const QString &AValue) { FRecFileId = AValue; }
    void SetRecFileId(QString &&AValue) { FRecFileId = std::move(AValue); }
    void SetGnID(const QString &AValue) { FGnID = AValue; }
    void SetGnID(QString &&AValue) { FGnID = std::move(AValue); }
    void SetUsageRights(const QString &AValue) { FUsageRights = AValue; }
    void SetUsageRights(QString &&AValue) { FUsageRights = std::move(AValue); }

    // Takes Entry's values: times and the small fields always; texts, number
    // and channel only when channel, number or title differ, otherwise only a
    // longer description or sub-title. Flags and Tag are never copied.
    void Assign(const TEPGClass *AEntry);
    bool Includes(TDateTime ATime) const;
    bool Intersects(TDateTime ATime, TDateTime ADuration) const;
    // Whether Entry is this event moved a little: it overlaps at least half of
    // this event and its length is within 30 % of this one's.
    bool IsSameEvent(const TEPGClass *AEntry) const;
    // Rounds start and duration to whole minutes (it changes the event), then
    // answers whether the event can be stored.
    bool Valid();

    // One event record of "epgbuffer.db"; the channel id comes from the block.
    // Read clears every field first; a short or damaged record marks the
    // reader as failed. Both return the number of bytes.
    // AMemory, kept from record to record of one channel, shares texts
    // that repeat (titles, rights) instead of decoding a copy of each.
    int Read(TByteReader &AStream, int64_t AChannelID, uint16_t AVersion, struct TEPGTextMemory *AMemory = nullptr);
    int Write(TByteWriter &AStream, uint16_t AVersion) const;
    // Asks the processor for the texts' memory ahead of a Write.
    void PrefetchTexts() const;
    static std::unique_ptr<TEPGClass> CreateFromStream(TByteReader &AStream, int64_t AChannelID,
                                                       uint16_t AVersion);

    // Set by a search to the request's Tag; never stored.
    int32_t Tag = 0;

private:
    friend class TEPGBuffer;
    friend class TEventList;
    friend class TTimeList;

    // Assign and IsSameEvent for callers that hold the lock or own both
    // events alone (a list being built outside the store).
    void AssignUnlocked(const TEPGClass &AEntry);
    bool SameEventUnlocked(const TEPGClass &AEntry) const;

    uint8_t FContent = 0;
    uint8_t FMinimumAge = 0;
    uint8_t FRunningStatus = 0;
    uint8_t FFlags = 0;
    uint32_t FEventID = 0;
    uint32_t FPDC = 0;
    int64_t FEPGChannelID = 0;
    TDateTime FTime = 0;
    TDateTime FDuration = 0;
    QString FTitle;
    QString FEvent;
    QString FDescription;
    QString FPicture;
    QString FExtRef;
    QString FRights;
    QString FRecFileId;
    QString FGnID;
    QString FUsageRights;
};

using TEPGList = QList<TEPGClass *>;

// A plain copy of one programme for windows and other readers that keep what
// they show across downloads: reading it takes no lock, and a download that
// replaces the channel never invalidates it. Made by the store's snapshot
// operations, each under one acquisition of the store lock.
struct TEPGItem {
    int64_t ChannelID = 0;
    uint32_t EventID = 0;
    TDateTime Time = 0;
    TDateTime Duration = 0;
    QString Title;
    QString Event;          // short description (sub-title)
    QString Description;
    QString Picture;
    uint8_t Content = 0;
    uint8_t MinimumAge = 0;
    uint8_t Flags = 0;
    uint32_t PDC = 0;
    QString UsageRights;
    QString RecFileId;

    TDateTime EndTime() const { return Time + Duration; }
    bool Includes(TDateTime ATime) const;
    bool Intersects(TDateTime ATime, TDateTime ADuration) const;
    bool CanRecord() const;
    bool IsValid() const { return ChannelID != 0 || EventID != 0 || Duration > 0; }
};
using TEPGItems = std::vector<TEPGItem>;

// Events of one channel in ascending start time; it does not own them.
class TTimeList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TEPGClass *Item(int AIndex) const { return FItems[static_cast<size_t>(AIndex)]; }

    // What AddEntry did with the event.
    struct TAddResult {
        enum TKind { Inserted, Replaced, Merged } Kind = Inserted;
        TEPGClass *Other = nullptr;   // Replaced: the event that left; Merged: the one that took X's values
        uint32_t OtherOldID = 0;      // Merged: its event number before it took X's values
    };
    // Keeps at most one event per exact start; an entry that overlaps a
    // neighbour enough (IsSameEvent) updates that neighbour instead.
    TAddResult AddEntry(TEPGClass *X);
    // Index of the event that starts exactly at ATime, or -1 with AInsert the
    // index of the first event starting after it.
    int FindExact(TDateTime ATime, int &AInsert) const;
    // Index of the event starting at ATime or running then, or -1; AInsert is
    // the index of the first event starting after ATime.
    int FindAt(TDateTime ATime, int &AInsert) const;
    // Index of that very event, or -1.
    int IndexOf(const TEPGClass *AEvent) const;
    void RemoveAt(int AIndex);
    void Append(TEPGClass *X) { FItems.push_back(X); }
    void Reserve(size_t ACount) { FItems.reserve(ACount); }
    // Appends the events of SR's window that pass its filter (see TEPGSearchRec).
    void Search(const TEPGSearchRec &SR, QList<TEPGClass *> &AList) const;
    // Restores the time order after a load of a file not in time order.
    void SortIfNeeded();

private:
    std::vector<TEPGClass *> FItems;
};

// All events of one channel: owned here in ascending event number, plus the
// same events in time order. An event can leave the time list (another one
// took its start) and stay here.
class TEventList {
public:
    explicit TEventList(int64_t AChannelID) : FEPGChannelID(AChannelID) {}

    int64_t EPGChannelID() const { return FEPGChannelID; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TEPGClass *Item(int AIndex) const { return FItems[static_cast<size_t>(AIndex)].get(); }
    TTimeList &TimeList() { return FTimeList; }
    const TTimeList &TimeList() const { return FTimeList; }
    bool Changed() const { return FChanged; }

    // Stores a copy of Entry; returns the index in the event-number order.
    int AddEntry(const TEPGClass *AEntry);
    // The same, but Entry's texts may be taken instead of copied (Entry is
    // left unspecified).
    int AddTaken(TEPGClass &AEntry);
    // Index of an event with that number, or -1 with AInsert the position.
    int Find(uint32_t AEventID, int &AInsert) const;
    // Takes an event read from a file: appended to the time order as it
    // comes, inserted by number (a repeated number too).
    void AppendLoaded(std::unique_ptr<TEPGClass> AEvent);
    // Orders the loaded events by number (stable: a repeated number keeps
    // file order) and, when needed, by time.
    void FinishLoad();

private:
    int Add(TEPGClass *AEntry, bool ATake);
    void InsertOwned(std::unique_ptr<TEPGClass> AEvent);
    std::unique_ptr<TEPGClass> TakeOwned(TEPGClass *AEvent, uint32_t AEventID);

    int64_t FEPGChannelID;
    std::vector<std::unique_ptr<TEPGClass>> FItems;
    TTimeList FTimeList;
    bool FChanged = false;
};

// Callback of a search: take the event?
using TEPGFilter = std::function<bool(TEPGClass *AEvent, void *AUserdata)>;

struct TEPGSearchRec {
    int64_t ChannelID = 0;      // 0: every channel
    TDateTime StartTime = 0;
    // >= 0: window end (0: to the last event). < 0: only the event nearest to
    // StartTime, where -EndTime limits how late the next event may start.
    TDateTime EndTime = 0;
    TEPGFilter Filter;          // may be empty
    int32_t Tag = 0;
    void *Userdata = nullptr;
};

class TEPGBuffer {
public:
    TEPGBuffer();
    ~TEPGBuffer();
    TEPGBuffer(const TEPGBuffer &) = delete;
    TEPGBuffer &operator=(const TEPGBuffer &) = delete;

    // Stores a copy of Entry (the caller keeps Entry). Offset false converts
    // Entry's start with LocalTime first. Invalid entries and entries that
    // ended before today's 00:00 are dropped. Entry's start and duration are
    // rounded to minutes in place.
    void AddEntry(TEPGClass *AEntry, bool AOffset);
    TEPGClass *At(int64_t AChannelID, TDateTime ATime);
    TEPGClass *EPGNow(int64_t AChannelId);
    TEPGClass *EPGNext(int64_t AChannelId);
    TEPGClass *Following(const TEPGClass *AEntry);
    TEPGClass *Following(int64_t AEPGChannelID, TDateTime ATime);
    TEPGClass *Preceding(const TEPGClass *AEntry);
    TEPGClass *Preceding(int64_t AEPGChannelID, TDateTime ATime);
    // Appends the matches to AList (which does not own them); see TEPGSearchRec.
    void Search(const TEPGSearchRec &SR, TEPGList &AList);
    TEPGClass *FindByEventID(int64_t AChannelId, int64_t AEventID);
    TEPGClass *FindByPDC(int64_t AChannelId, uint32_t APDC);
    bool UpdateEntryDescription(int64_t AEPGChannelID, uint32_t AEventID, const QString &ADescription);
    bool HasEPG(int64_t AChannelId);
    int EPGCount();
    int ChannelCount();
    void ClearBuffer();
    // Removes and frees the channel's events (before a fresh download of it).
    void RemoveEventList(int64_t AChannelId);
    // The same as removing the channel's events and adding AEvents one by one
    // (with Offset true; entries of another channel go through AddEntry), but
    // the new list is built without the lock and swapped in under one short
    // holding of it. AEvents' texts are taken: the caller discards them.
    void ReplaceChannel(int64_t AChannelId, std::vector<TEPGClass> &AEvents);

    TDateTime EPGOffset();
    // Moves every stored start by the change (in whole minutes; changes under
    // a minute are ignored) unless the automatic time zone is on.
    void SetEPGOffset(TDateTime AValue);
    bool AutomaticTimezone();
    void SetAutomaticTimezone(bool AValue);
    TDateTime LocalTime(TDateTime AUTCTime);
    void SetCurrentID(int64_t AChannelId);
    int64_t CurrentID();
    bool Changed();
    void SetChanged(bool AValue);
    uint32_t Uptime() const { return FUptime; }

    // Snapshots: copies taken under one acquisition of the store lock.
    // The channel's programmes that intersect [AFrom, ATo), in time order.
    TEPGItems Snapshot(int64_t AChannelId, TDateTime AFrom, TDateTime ATo);
    // The same for several channels at once, one list per id in AChannelIds' order.
    std::vector<TEPGItems> Snapshot(const std::vector<int64_t> &AChannelIds, TDateTime AFrom, TDateTime ATo);
    // The programme running at ATime (or starting then), or an empty item.
    TEPGItem ItemAt(int64_t AChannelId, TDateTime ATime);
    // The programme after / before the one running at ATime, or an empty item.
    TEPGItem ItemAfter(int64_t AChannelId, TDateTime ATime);
    TEPGItem ItemBefore(int64_t AChannelId, TDateTime ATime);
    // Counts every change of the stored programmes (adds, removals, loads,
    // offset moves), so a window knows when to take a new snapshot.
    uint64_t Generation() const { return FGeneration.load(std::memory_order_acquire); }

    void Lock() { EPGLock().lock(); }
    void Unlock() { EPGLock().unlock(); }

    // Writes today's events onward (from the event running at 00:00) to
    // AFilename through a temporary file, holding the lock per channel; on
    // any failure the previous file stays as it was. True when written.
    bool Save(const QString &AFilename);
    // The bytes Save writes, built under the lock for the whole store.
    QByteArray SaveToBytes();
    // The same bytes into AStream from position 0, locking per channel.
    bool SaveToStream(QIODevice *AStream);

    // Replaces the store with the file's events. A missing file or another
    // format version leaves the store as it was; a file cut short or a string
    // count past its end empties it. Everything else costs only itself: a
    // negative record count reads as none, blocks may come in any order or
    // repeat (a repeated channel's events are appended), and bytes that are
    // not UTF-8 become replacement characters. True when the file loaded.
    bool Load(const QString &AFilename);
    bool LoadFromBytes(const QByteArray &AData);
    bool LoadFromView(const char *AData, qsizetype ASize);
    bool LoadFromDevice(QIODevice *ADevice);

    // The copy of one event; the caller holds the store lock (TEPGLocker)
    // or owns the event alone.
    static TEPGItem ItemOf(const TEPGClass &AEvent);

private:
    enum class TLoadResult { Loaded, WrongVersion, Damaged };
    TLoadResult LoadBytes(const char *AData, qsizetype ASize);
    int FindChannel(int64_t AChannelID, int &AInsert) const;
    TEventList *ListOf(int64_t AChannelID) const;
    void WriteChannel(TByteWriter &AWriter, const TEventList &AList, TDateTime AToday) const;
    static void AppendWindow(const TTimeList &ATimes, TDateTime AFrom, TDateTime ATo, TEPGItems &AItems);

    std::vector<std::unique_ptr<TEventList>> FLists;   // ascending channel id
    bool FAutomaticTimezone = false;
    int64_t FCurChannelID = 0;
    bool FChanged = false;
    TDateTime FEPGOffset = 0;
    uint32_t FUptime = 0;
    std::atomic<uint64_t> FGeneration{0};
};

// The process-wide store, created empty on first use.
TEPGBuffer *EPGBuffer();

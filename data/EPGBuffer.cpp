#include "data/EPGBuffer.h"

#include "data/ByteStream.h"
#include "platform/Platform.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <unordered_map>

namespace {

// Start times are whole minutes once stored, while the times callers ask for
// (the clock, a day plus an encoded time) differ from them in the last bits.
// Comparing to half a millisecond keeps an exact-start lookup exact in
// meaning without letting two different minutes compare equal.
constexpr double TimeEps = OneMillisecond / 2;

// The largest date-time the program can show (31 December 9999); anything
// beyond it in a file is damage, and the date helpers must never see it.
constexpr double MaxDateTime = 2958466.0;

// Smallest event record: three numbers, nine empty string records and the
// four one- and four-byte fields. Bounds a record count by the bytes left.
constexpr qsizetype MinRecordSize = 4 + 8 + 8 + 4 * 4 + 1 + 4 + 1 + 1 + 5 * 4;
// The fixed-size parts of an event record around its string records.
constexpr qsizetype RecordHead = 4 + 8 + 8;
constexpr qsizetype RecordMiddle = 1 + 4 + 1 + 1;

int CompareTime(double A, double B)
{
    const double d = A - B;
    if (d > TimeEps)
        return 1;
    if (d < -TimeEps)
        return -1;
    return 0;
}

TDateTime Today()
{
    return std::floor(Now());
}

double EventOverlap(double AStart, double ADuration, double BStart, double BDuration)
{
    const bool aFirst = AStart <= BStart;
    const double eStart = aFirst ? AStart : BStart;
    const double eEnd = eStart + (aFirst ? ADuration : BDuration);
    const double lStart = aFirst ? BStart : AStart;
    const double lDuration = aFirst ? BDuration : ADuration;
    const double lEnd = lStart + lDuration;
    if (CompareTime(lStart, eEnd) >= 0)
        return 0;
    if (CompareTime(eEnd, lEnd) >= 0)
        return lDuration;
    return eEnd - lStart;
}

} // namespace

std::recursive_mutex &EPGLock()
{
    static std::recursive_mutex lock;
    return lock;
}

TDateTime RoundToMinute(TDateTime AValue)
{
    // nearbyint follows the default rounding mode: halves go to the even neighbour.
    return std::nearbyint(AValue * 1440.0) / 1440.0;
}

// ------------------------------------------------------------------ TEPGClass

TEPGClass::TEPGClass(const TEPGClass &AOther)
{
    *this = AOther;
}

TEPGClass &TEPGClass::operator=(const TEPGClass &AOther)
{
    if (this == &AOther)
        return *this;
    TEPGLocker lock;
    FContent = AOther.FContent;
    FMinimumAge = AOther.FMinimumAge;
    FRunningStatus = AOther.FRunningStatus;
    FFlags = AOther.FFlags;
    FEventID = AOther.FEventID;
    FPDC = AOther.FPDC;
    FEPGChannelID = AOther.FEPGChannelID;
    FTime = AOther.FTime;
    FDuration = AOther.FDuration;
    FTitle = AOther.FTitle;
    FEvent = AOther.FEvent;
    FDescription = AOther.FDescription;
    FPicture = AOther.FPicture;
    FExtRef = AOther.FExtRef;
    FRights = AOther.FRights;
    FRecFileId = AOther.FRecFileId;
    FGnID = AOther.FGnID;
    FUsageRights = AOther.FUsageRights;
    Tag = AOther.Tag;
    return *this;
}

#define LOCKED_GETTER(Type, Name, Field) \
    Type TEPGClass::Name() const        \
    {                                   \
        TEPGLocker lock;                \
        return Field;                   \
    }

LOCKED_GETTER(int64_t, EPGChannelID, FEPGChannelID)
LOCKED_GETTER(uint32_t, EventID, FEventID)
LOCKED_GETTER(TDateTime, Time, FTime)
LOCKED_GETTER(TDateTime, Duration, FDuration)
LOCKED_GETTER(TDateTime, EndTime, FTime + FDuration)
LOCKED_GETTER(QString, Event, FEvent)
LOCKED_GETTER(QString, Title, FTitle)
LOCKED_GETTER(QString, Description, FDescription)
LOCKED_GETTER(QString, Picture, FPicture)
LOCKED_GETTER(uint8_t, Content, FContent)
LOCKED_GETTER(uint8_t, MinimumAge, FMinimumAge)
LOCKED_GETTER(uint32_t, PDC, FPDC)
LOCKED_GETTER(uint8_t, Flags, FFlags)
LOCKED_GETTER(QString, ExtRef, FExtRef)
LOCKED_GETTER(QString, Rights, FRights)
LOCKED_GETTER(QString, RecFileId, FRecFileId)
LOCKED_GETTER(QString, GnID, FGnID)
LOCKED_GETTER(QString, UsageRights, FUsageRights)

#undef LOCKED_GETTER

void TEPGClass::SetPicture(const QString &AValue)
{
    TEPGLocker lock;
    FPicture = AValue;
}

namespace {

// The rights are a bit string read from the left; a short one lacks its
// leading zeros. Recording is right 2 with both selectors set: 2 + 0 + 4.
bool RightsAllowRecording(QString rights)
{
    if (rights.size() < 16)
        rights = QString(16 - rights.size(), QLatin1Char('0')) + rights;
    return rights.at(6) == QLatin1Char('1');
}

} // namespace

bool TEPGItem::Includes(TDateTime ATime) const
{
    return ATime >= Time && ATime < Time + Duration;
}

bool TEPGItem::Intersects(TDateTime ATime, TDateTime ADuration) const
{
    return Time < ATime + ADuration && ATime < Time + Duration;
}

bool TEPGItem::CanRecord() const
{
    return RightsAllowRecording(UsageRights);
}

bool TEPGClass::CanRecord() const
{
    return RightsAllowRecording(UsageRights());
}

void TEPGClass::Assign(const TEPGClass *AEntry)
{
    if (!AEntry || AEntry == this)
        return;
    TEPGLocker lock;
    AssignUnlocked(*AEntry);
}

void TEPGClass::AssignUnlocked(const TEPGClass &AEntryRef)
{
    const TEPGClass *AEntry = &AEntryRef;
    if (AEntry == this)
        return;
    FTime = AEntry->FTime;
    FDuration = AEntry->FDuration;
    FContent = AEntry->FContent;
    FPDC = AEntry->FPDC;
    FMinimumAge = AEntry->FMinimumAge;
    FExtRef = AEntry->FExtRef;
    FRights = AEntry->FRights;
    FRecFileId = AEntry->FRecFileId;
    FGnID = AEntry->FGnID;
    FUsageRights = AEntry->FUsageRights;
    if (FEPGChannelID != AEntry->FEPGChannelID || FEventID != AEntry->FEventID
        || FTitle != AEntry->FTitle) {
        FTitle = AEntry->FTitle;
        FDescription = AEntry->FDescription;
        FEvent = AEntry->FEvent;
        FEventID = AEntry->FEventID;
        FEPGChannelID = AEntry->FEPGChannelID;
        FPicture = AEntry->FPicture;
    } else {
        // A later guide for the same programme may come with shorter texts;
        // the longer ones are kept.
        if (AEntry->FDescription.size() > FDescription.size())
            FDescription = AEntry->FDescription;
        if (AEntry->FEvent.size() > FEvent.size())
            FEvent = AEntry->FEvent;
    }
}

bool TEPGClass::Includes(TDateTime ATime) const
{
    TEPGLocker lock;
    return CompareTime(FTime, ATime) <= 0 && CompareTime(ATime, FTime + FDuration) < 0;
}

bool TEPGClass::Intersects(TDateTime ATime, TDateTime ADuration) const
{
    TEPGLocker lock;
    return Includes(ATime)
        || (CompareTime(ATime, FTime) <= 0 && CompareTime(ATime + ADuration, FTime) > 0);
}

bool TEPGClass::IsSameEvent(const TEPGClass *AEntry) const
{
    if (!AEntry)
        return false;
    TEPGLocker lock;
    return SameEventUnlocked(*AEntry);
}

bool TEPGClass::SameEventUnlocked(const TEPGClass &AEntry) const
{
    if (AEntry.FDuration == 0)
        return false;
    const double overlap = EventOverlap(FTime, FDuration, AEntry.FTime, AEntry.FDuration);
    return overlap >= FDuration / 2 - TimeEps
        && std::fabs(FDuration / AEntry.FDuration - 1.0) < 0.3;
}

bool TEPGClass::Valid()
{
    FTime = RoundToMinute(FTime);
    FDuration = RoundToMinute(FDuration);
    // Non-finite or far-off values only come from damaged files; they would
    // poison every comparison and date conversion later on.
    if (!std::isfinite(FTime) || !std::isfinite(FDuration) || FTime >= MaxDateTime
        || std::fabs(FDuration) >= MaxDateTime)
        return false;
    return FEPGChannelID > 0 && FTime > 0 && FDuration != 0 && !FTitle.isEmpty();
}

// The texts of a channel's events that repeat from event to event.
struct TEPGTextMemory {
    TTextMemory Title;
    TTextMemory Rights;
    TTextMemory UsageRights;
};

int TEPGClass::Read(TByteReader &AStream, int64_t AChannelID, uint16_t AVersion, TEPGTextMemory *AMemory)
{
    Q_UNUSED(AVersion);
    const qsizetype start = AStream.Pos();
    FRunningStatus = 0;
    Tag = 0;
    FEPGChannelID = AChannelID;
    FEventID = AStream.ReadU32();
    FTime = AStream.ReadDouble();
    FDuration = AStream.ReadDouble();
    FTitle = AMemory ? AStream.ReadString(AMemory->Title) : AStream.ReadString();
    FEvent = AStream.ReadString();
    FDescription = AStream.ReadString();
    FPicture = AStream.ReadString();
    FContent = AStream.ReadU8();
    FPDC = AStream.ReadU32();
    FMinimumAge = AStream.ReadU8();
    FFlags = AStream.ReadU8();
    FExtRef = AStream.ReadString();
    FRights = AMemory ? AStream.ReadString(AMemory->Rights) : AStream.ReadString();
    FRecFileId = AStream.ReadString();
    FGnID = AStream.ReadString();
    FUsageRights = AMemory ? AStream.ReadString(AMemory->UsageRights) : AStream.ReadString();
    return static_cast<int>(AStream.Pos() - start);
}

void TEPGClass::PrefetchTexts() const
{
    for (const QString *text : {&FTitle, &FEvent, &FDescription, &FPicture, &FExtRef, &FRights, &FRecFileId, &FGnID,
                                &FUsageRights}) {
        const char *const bytes = reinterpret_cast<const char *>(text->constData());
        const qsizetype size = text->size() * qsizetype(sizeof(QChar));
        for (qsizetype at = 0; at < size; at += 64)
            __builtin_prefetch(bytes + at);
    }
}

int TEPGClass::Write(TByteWriter &AStream, uint16_t AVersion) const
{
    Q_UNUSED(AVersion);
    TEPGLocker lock;
    const qsizetype start = AStream.Size();
    // The numbers go in as two pieces instead of one append each: a full
    // guide has a million and a half of them.
    char head[RecordHead];
    qToLittleEndian(FEventID, head);
    qToLittleEndian(FTime, head + 4);
    qToLittleEndian(FDuration, head + 12);
    AStream.WriteBytes(head, RecordHead);
    AStream.WriteString(FTitle);
    AStream.WriteString(FEvent);
    AStream.WriteString(FDescription);
    AStream.WriteString(FPicture);
    char middle[RecordMiddle];
    middle[0] = static_cast<char>(FContent);
    qToLittleEndian(FPDC, middle + 1);
    middle[5] = static_cast<char>(FMinimumAge);
    middle[6] = static_cast<char>(FFlags);
    AStream.WriteBytes(middle, RecordMiddle);
    AStream.WriteString(FExtRef);
    AStream.WriteString(FRights);
    AStream.WriteString(FRecFileId);
    AStream.WriteString(FGnID);
    AStream.WriteString(FUsageRights);
    return static_cast<int>(AStream.Size() - start);
}

std::unique_ptr<TEPGClass> TEPGClass::CreateFromStream(TByteReader &AStream, int64_t AChannelID,
                                                       uint16_t AVersion)
{
    auto result = std::make_unique<TEPGClass>();
    result->Read(AStream, AChannelID, AVersion);
    return result;
}

// ------------------------------------------------------------------ TTimeList

int TTimeList::FindExact(TDateTime ATime, int &AInsert) const
{
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), ATime,
        [](const TEPGClass *e, double t) { return CompareTime(e->FTime, t) < 0; });
    const int index = static_cast<int>(it - FItems.begin());
    if (it != FItems.end() && CompareTime((*it)->FTime, ATime) == 0) {
        AInsert = index + 1;
        return index;
    }
    AInsert = index;
    return -1;
}

int TTimeList::FindAt(TDateTime ATime, int &AInsert) const
{
    const int exact = FindExact(ATime, AInsert);
    if (exact >= 0)
        return exact;
    if (AInsert > 0) {
        const TEPGClass *before = FItems[static_cast<size_t>(AInsert - 1)];
        if (CompareTime(before->FTime, ATime) <= 0
            && CompareTime(ATime, before->FTime + before->FDuration) < 0)
            return AInsert - 1;
    }
    return -1;
}

int TTimeList::IndexOf(const TEPGClass *AEvent) const
{
    // Where its start says, unless a file put several events at one start.
    int insert;
    const int exact = FindExact(AEvent->FTime, insert);
    if (exact >= 0)
        for (int i = exact; i < Count() && CompareTime(FItems[static_cast<size_t>(i)]->FTime, AEvent->FTime) == 0; ++i)
            if (FItems[static_cast<size_t>(i)] == AEvent)
                return i;
    const auto it = std::find(FItems.begin(), FItems.end(), AEvent);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TTimeList::RemoveAt(int AIndex)
{
    FItems.erase(FItems.begin() + AIndex);
}

TTimeList::TAddResult TTimeList::AddEntry(TEPGClass *X)
{
    TAddResult result;
    int insert;
    const int exact = FindExact(X->FTime, insert);
    if (exact >= 0) {
        TEPGClass *&slot = FItems[static_cast<size_t>(exact)];
        if (slot != X) {
            result.Kind = TAddResult::Replaced;
            result.Other = slot;
            slot = X;
        }
        return result;
    }
    const double xEnd = X->FTime + X->FDuration;
    const auto mergeInto = [&](TEPGClass *ATarget) {
        result.Kind = TAddResult::Merged;
        result.Other = ATarget;
        result.OtherOldID = ATarget->FEventID;
        ATarget->AssignUnlocked(*X);
        return result;
    };
    if (insert < Count()) {
        TEPGClass *next = FItems[static_cast<size_t>(insert)];
        if (CompareTime(xEnd, next->FTime) > 0 && next->SameEventUnlocked(*X))
            return mergeInto(next);
    }
    if (insert > 0) {
        TEPGClass *previous = FItems[static_cast<size_t>(insert - 1)];
        if (CompareTime(previous->FTime + previous->FDuration, X->FTime) > 0 && previous->SameEventUnlocked(*X))
            return mergeInto(previous);
    }
    FItems.insert(FItems.begin() + insert, X);
    return result;
}

// ----------------------------------------------------------------- TEventList

int TEventList::Find(uint32_t AEventID, int &AInsert) const
{
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), AEventID,
        [](const std::unique_ptr<TEPGClass> &e, uint32_t id) { return e->FEventID < id; });
    AInsert = static_cast<int>(it - FItems.begin());
    if (it != FItems.end() && (*it)->FEventID == AEventID)
        return AInsert;
    return -1;
}

void TEventList::InsertOwned(std::unique_ptr<TEPGClass> AEvent)
{
    const uint32_t id = AEvent->FEventID;
    const auto it = std::upper_bound(FItems.begin(), FItems.end(), id,
        [](uint32_t v, const std::unique_ptr<TEPGClass> &e) { return v < e->FEventID; });
    FItems.insert(it, std::move(AEvent));
}

std::unique_ptr<TEPGClass> TEventList::TakeOwned(TEPGClass *AEvent, uint32_t AEventID)
{
    int insert;
    Find(AEventID, insert);
    auto take = [&](size_t i) {
        std::unique_ptr<TEPGClass> owned = std::move(FItems[i]);
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
        return owned;
    };
    for (size_t i = static_cast<size_t>(insert); i < FItems.size() && FItems[i]->FEventID == AEventID; ++i)
        if (FItems[i].get() == AEvent)
            return take(i);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AEvent)
            return take(i);
    return nullptr;
}

int TEventList::AddEntry(const TEPGClass *AEntry)
{
    return Add(const_cast<TEPGClass *>(AEntry), false);
}

int TEventList::AddTaken(TEPGClass &AEntry)
{
    return Add(&AEntry, true);
}

int TEventList::Add(TEPGClass *AEntry, bool ATake)
{
    FChanged = false;
    int insert;
    int index = Find(AEntry->FEventID, insert);
    TEPGClass *target;
    if (index >= 0) {
        TEPGClass *stored = Item(index);
        const bool moved = CompareTime(AEntry->FTime, stored->FTime) != 0;
        if (moved) {
            // The event leaves its old place. When it is not in the time order
            // (another event took its start), the event that took over its
            // number there goes instead; an unrelated event at that start
            // stays in the guide.
            const int self = FTimeList.IndexOf(stored);
            if (self >= 0) {
                FTimeList.RemoveAt(self);
            } else {
                int dummy;
                const int old = FTimeList.FindExact(stored->FTime, dummy);
                if (old >= 0 && FTimeList.Item(old)->FEventID == stored->FEventID)
                    FTimeList.RemoveAt(old);
            }
            FChanged = true;
        }
        stored->AssignUnlocked(*AEntry);
        if (!moved)
            return index;
        target = stored;
    } else {
        std::unique_ptr<TEPGClass> created;
        if (ATake) {
            // What Assign gives a new event, without copying the texts:
            // everything but the flags, the running status and the tag.
            created = std::make_unique<TEPGClass>(std::move(*AEntry));
            created->FFlags = 0;
            created->FRunningStatus = 0;
            created->Tag = 0;
        } else {
            created = std::make_unique<TEPGClass>();
            created->AssignUnlocked(*AEntry);
        }
        target = created.get();
        FItems.insert(FItems.begin() + insert, std::move(created));
        FChanged = true;
        index = insert;
    }

    const TTimeList::TAddResult added = FTimeList.AddEntry(target);
    if (added.Kind != TTimeList::TAddResult::Merged)
        return index;
    // A neighbour took the entry's values, its number included. Keep the
    // number order sound: the merged-away copy goes, the neighbour moves to
    // its new number, so a later entry of that number finds the event that
    // the time order shows.
    std::unique_ptr<TEPGClass> survivor = TakeOwned(added.Other, added.OtherOldID);
    TakeOwned(target, target->FEventID);
    if (!survivor)
        return -1;
    const uint32_t id = survivor->FEventID;
    InsertOwned(std::move(survivor));
    return Find(id, insert);
}

void TEventList::AppendLoaded(std::unique_ptr<TEPGClass> AEvent)
{
    FTimeList.Append(AEvent.get());
    FItems.push_back(std::move(AEvent));
}

void TEventList::FinishLoad()
{
    // Inserting each event at its number's position one by one would be
    // quadratic; a stable sort gives the same order in one step.
    std::stable_sort(FItems.begin(), FItems.end(),
        [](const std::unique_ptr<TEPGClass> &a, const std::unique_ptr<TEPGClass> &b) {
            return a->FEventID < b->FEventID;
        });
    FTimeList.SortIfNeeded();
}

void TTimeList::SortIfNeeded()
{
    // Our own files are in time order; a foreign or edited one must not
    // leave the binary searches working on an unsorted list.
    const auto before = [](const TEPGClass *a, const TEPGClass *b) { return a->FTime < b->FTime; };
    if (!std::is_sorted(FItems.begin(), FItems.end(), before))
        std::stable_sort(FItems.begin(), FItems.end(), before);
}

// ----------------------------------------------------------------- TEPGBuffer

TEPGBuffer::TEPGBuffer()
{
    // The lock must outlive the process-wide store: touch it first so that
    // it is destroyed after the store.
    EPGLock();
    FUptime = static_cast<uint32_t>(TickCount());
}

TEPGBuffer::~TEPGBuffer()
{
    TEPGLocker lock;
    FLists.clear();
}

int TEPGBuffer::FindChannel(int64_t AChannelID, int &AInsert) const
{
    const auto it = std::lower_bound(FLists.begin(), FLists.end(), AChannelID,
        [](const std::unique_ptr<TEventList> &l, int64_t id) { return l->EPGChannelID() < id; });
    AInsert = static_cast<int>(it - FLists.begin());
    if (it != FLists.end() && (*it)->EPGChannelID() == AChannelID)
        return AInsert;
    return -1;
}

TEventList *TEPGBuffer::ListOf(int64_t AChannelID) const
{
    int insert;
    const int index = FindChannel(AChannelID, insert);
    return index >= 0 ? FLists[static_cast<size_t>(index)].get() : nullptr;
}

void TEPGBuffer::AddEntry(TEPGClass *AEntry, bool AOffset)
{
    if (!AEntry)
        return;
    const TDateTime today = Today();
    TEPGLocker lock;
    if (!AOffset)
        AEntry->FTime = LocalTime(AEntry->FTime);
    if (!AEntry->Valid())
        return;
    // An event that ended during today is still shown (and saved); one that
    // ended before 00:00 is of no further use.
    if (AEntry->FTime + AEntry->FDuration < today - TimeEps)
        return;
    int insert;
    const int index = FindChannel(AEntry->FEPGChannelID, insert);
    TEventList *list;
    if (index >= 0) {
        list = FLists[static_cast<size_t>(index)].get();
    } else {
        FLists.insert(FLists.begin() + insert, std::make_unique<TEventList>(AEntry->FEPGChannelID));
        list = FLists[static_cast<size_t>(insert)].get();
    }
    list->AddEntry(AEntry);
    FChanged = FChanged || list->Changed();
    FGeneration.fetch_add(1, std::memory_order_release);
}

// Caller holds the store lock: the fields are read directly, not through
// the getters that would take it again for each one.
TEPGItem TEPGBuffer::ItemOf(const TEPGClass &AEvent)
{
    TEPGItem item;
    item.ChannelID = AEvent.FEPGChannelID;
    item.EventID = AEvent.FEventID;
    item.Time = AEvent.FTime;
    item.Duration = AEvent.FDuration;
    item.Title = AEvent.FTitle;
    item.Event = AEvent.FEvent;
    item.Description = AEvent.FDescription;
    item.Picture = AEvent.FPicture;
    item.Content = AEvent.FContent;
    item.MinimumAge = AEvent.FMinimumAge;
    item.Flags = AEvent.FFlags;
    item.PDC = AEvent.FPDC;
    item.UsageRights = AEvent.FUsageRights;
    item.RecFileId = AEvent.FRecFileId;
    return item;
}

void TEPGBuffer::AppendWindow(const TTimeList &ATimes, TDateTime AFrom, TDateTime ATo, TEPGItems &AItems)
{
    int insert;
    int index = ATimes.FindAt(AFrom, insert);
    if (index < 0)
        index = insert;
    int end = index;
    while (end < ATimes.Count() && ATimes.Item(end)->FTime < ATo)
        ++end;
    AItems.reserve(AItems.size() + static_cast<size_t>(end - index));
    for (; index < end; ++index)
        AItems.push_back(ItemOf(*ATimes.Item(index)));
}

TEPGItems TEPGBuffer::Snapshot(int64_t AChannelId, TDateTime AFrom, TDateTime ATo)
{
    TEPGItems items;
    TEPGLocker lock;
    if (const TEventList *list = ListOf(AChannelId))
        AppendWindow(list->TimeList(), AFrom, ATo, items);
    return items;
}

std::vector<TEPGItems> TEPGBuffer::Snapshot(const std::vector<int64_t> &AChannelIds, TDateTime AFrom,
                                            TDateTime ATo)
{
    std::vector<TEPGItems> result(AChannelIds.size());
    TEPGLocker lock;
    for (size_t i = 0; i < AChannelIds.size(); ++i)
        if (const TEventList *list = ListOf(AChannelIds[i]))
            AppendWindow(list->TimeList(), AFrom, ATo, result[i]);
    return result;
}

TEPGItem TEPGBuffer::ItemAt(int64_t AChannelId, TDateTime ATime)
{
    TEPGLocker lock;
    const TEPGClass *event = At(AChannelId, ATime);
    return event ? ItemOf(*event) : TEPGItem();
}

TEPGItem TEPGBuffer::ItemAfter(int64_t AChannelId, TDateTime ATime)
{
    TEPGLocker lock;
    const TEPGClass *event = Following(AChannelId, ATime);
    return event ? ItemOf(*event) : TEPGItem();
}

TEPGItem TEPGBuffer::ItemBefore(int64_t AChannelId, TDateTime ATime)
{
    TEPGLocker lock;
    const TEPGClass *event = Preceding(AChannelId, ATime);
    return event ? ItemOf(*event) : TEPGItem();
}

TEPGClass *TEPGBuffer::At(int64_t AChannelID, TDateTime ATime)
{
    TEPGLocker lock;
    TEventList *list = ListOf(AChannelID);
    if (!list)
        return nullptr;
    int insert;
    const int index = list->TimeList().FindAt(ATime, insert);
    return index >= 0 ? list->TimeList().Item(index) : nullptr;
}

TEPGClass *TEPGBuffer::EPGNow(int64_t AChannelId)
{
    return At(AChannelId, Now());
}

TEPGClass *TEPGBuffer::EPGNext(int64_t AChannelId)
{
    TEPGLocker lock;
    TEPGClass *now = EPGNow(AChannelId);
    return now ? Following(now) : nullptr;
}

TEPGClass *TEPGBuffer::Following(const TEPGClass *AEntry)
{
    if (!AEntry)
        return nullptr;
    TEPGLocker lock;
    return Following(AEntry->FEPGChannelID, AEntry->FTime);
}

TEPGClass *TEPGBuffer::Following(int64_t AEPGChannelID, TDateTime ATime)
{
    TEPGLocker lock;
    TEventList *list = ListOf(AEPGChannelID);
    if (!list)
        return nullptr;
    const TTimeList &times = list->TimeList();
    int insert;
    const int index = times.FindAt(ATime, insert);
    if (index < 0 || index >= times.Count() - 1)
        return nullptr;
    return times.Item(index + 1);
}

TEPGClass *TEPGBuffer::Preceding(const TEPGClass *AEntry)
{
    if (!AEntry)
        return nullptr;
    TEPGLocker lock;
    return Preceding(AEntry->FEPGChannelID, AEntry->FTime);
}

TEPGClass *TEPGBuffer::Preceding(int64_t AEPGChannelID, TDateTime ATime)
{
    TEPGLocker lock;
    TEventList *list = ListOf(AEPGChannelID);
    if (!list)
        return nullptr;
    int insert;
    const int index = list->TimeList().FindAt(ATime, insert);
    return index > 0 ? list->TimeList().Item(index - 1) : nullptr;
}

void TTimeList::Search(const TEPGSearchRec &SR, TEPGList &AList) const
{
    const TTimeList &ATimes = *this;
    const int count = ATimes.Count();
    if (count == 0)
        return;
    int first = -1;
    int last = -1;
    if (SR.EndTime < 0) {
        // Only the nearest event: the running one, or the next one when it
        // starts sooner than the running one has been running.
        const TDateTime limit = -SR.EndTime;
        double distance = 1000;
        int insert;
        const int found = ATimes.FindAt(SR.StartTime, insert);
        int candidate = insert;
        if (found >= 0) {
            first = found;
            distance = SR.StartTime - ATimes.Item(found)->FTime;
            candidate = found + 1;
        }
        if (candidate < count) {
            const TEPGClass *next = ATimes.Item(candidate);
            if (CompareTime(next->FTime, limit) < 0 && next->FTime - SR.StartTime < distance)
                first = candidate;
        }
        last = first;
        if (first < 0)
            return;
    } else {
        if (SR.StartTime <= 0) {
            first = 0;
        } else {
            int insert;
            const int found = ATimes.FindAt(SR.StartTime, insert);
            if (found >= 0) {
                first = found;
            } else {
                if (SR.StartTime == SR.EndTime)
                    return;
                first = insert;
            }
        }
        if (SR.EndTime == 0) {
            last = count - 1;
        } else if (SR.EndTime == SR.StartTime) {
            last = first;
        } else {
            int insert;
            const int exact = ATimes.FindExact(SR.EndTime, insert);
            last = exact >= 0 ? exact : insert - 1;
        }
    }
    if (first >= count || last < first)
        return;
    for (int i = first; i <= last; ++i) {
        TEPGClass *event = ATimes.Item(i);
        if (!SR.Filter || SR.Filter(event, SR.Userdata)) {
            AList.append(event);
            event->Tag = SR.Tag;
        }
    }
}

void TEPGBuffer::Search(const TEPGSearchRec &SR, TEPGList &AList)
{
    TEPGLocker lock;
    if (SR.ChannelID != 0) {
        if (TEventList *list = ListOf(SR.ChannelID))
            list->TimeList().Search(SR, AList);
        return;
    }
    for (const auto &list : FLists)
        list->TimeList().Search(SR, AList);
}

TEPGClass *TEPGBuffer::FindByEventID(int64_t AChannelId, int64_t AEventID)
{
    if (AEventID < 0 || AEventID > static_cast<int64_t>(UINT32_MAX))
        return nullptr;
    TEPGLocker lock;
    TEventList *list = ListOf(AChannelId);
    if (!list)
        return nullptr;
    int insert;
    const int index = list->Find(static_cast<uint32_t>(AEventID), insert);
    return index >= 0 ? list->Item(index) : nullptr;
}

TEPGClass *TEPGBuffer::FindByPDC(int64_t AChannelId, uint32_t APDC)
{
    if (APDC == 0)
        return nullptr;
    TEPGLocker lock;
    TEventList *list = ListOf(AChannelId);
    if (!list)
        return nullptr;
    for (int i = 0; i < list->Count(); ++i)
        if (list->Item(i)->FPDC == APDC)
            return list->Item(i);
    return nullptr;
}

bool TEPGBuffer::UpdateEntryDescription(int64_t AEPGChannelID, uint32_t AEventID,
                                        const QString &ADescription)
{
    TEPGLocker lock;
    TEPGClass *event = FindByEventID(AEPGChannelID, AEventID);
    if (!event)
        return false;
    event->FDescription = ADescription;
    FGeneration.fetch_add(1, std::memory_order_release);
    return true;
}

bool TEPGBuffer::HasEPG(int64_t AChannelId)
{
    TEPGLocker lock;
    return ListOf(AChannelId) != nullptr;
}

int TEPGBuffer::EPGCount()
{
    TEPGLocker lock;
    int count = 0;
    for (const auto &list : FLists)
        count += list->TimeList().Count();
    return count;
}

int TEPGBuffer::ChannelCount()
{
    TEPGLocker lock;
    return static_cast<int>(FLists.size());
}

void TEPGBuffer::ClearBuffer()
{
    std::vector<std::unique_ptr<TEventList>> old;
    {
        TEPGLocker lock;
        old.swap(FLists);
        FChanged = true;
        FGeneration.fetch_add(1, std::memory_order_release);
    }
    // Freeing a whole guide takes a while; the downloads need not wait for it.
}

void TEPGBuffer::RemoveEventList(int64_t AChannelId)
{
    std::unique_ptr<TEventList> old;
    TEPGLocker lock;
    int insert;
    const int index = FindChannel(AChannelId, insert);
    if (index < 0)
        return;
    old = std::move(FLists[static_cast<size_t>(index)]);
    FLists.erase(FLists.begin() + index);
    FChanged = true;
    FGeneration.fetch_add(1, std::memory_order_release);
}

void TEPGBuffer::ReplaceChannel(int64_t AChannelId, std::vector<TEPGClass> &AEvents)
{
    const TDateTime today = Today();
    auto list = std::make_unique<TEventList>(AChannelId);
    std::vector<TEPGClass *> others;
    for (TEPGClass &e : AEvents) {
        if (e.FEPGChannelID != AChannelId) {
            others.push_back(&e);
            continue;
        }
        if (!e.Valid() || e.FTime + e.FDuration < today - TimeEps)
            continue;
        list->AddTaken(e);
    }
    std::unique_ptr<TEventList> old;
    {
        TEPGLocker lock;
        int insert;
        const int index = FindChannel(AChannelId, insert);
        if (index >= 0) {
            old = std::move(FLists[static_cast<size_t>(index)]);
            FLists.erase(FLists.begin() + index);
            insert = index;
            FChanged = true;
        }
        if (list->Count() > 0) {
            FLists.insert(FLists.begin() + insert, std::move(list));
            FChanged = true;
        }
        FGeneration.fetch_add(1, std::memory_order_release);
        for (TEPGClass *e : others)
            AddEntry(e, true);
    }
    // The old events are freed after the lock is given back.
}

TDateTime TEPGBuffer::EPGOffset()
{
    TEPGLocker lock;
    return FEPGOffset;
}

void TEPGBuffer::SetEPGOffset(TDateTime AValue)
{
    if (!std::isfinite(AValue))
        return;
    TEPGLocker lock;
    const TDateTime rounded = RoundToMinute(AValue);
    if (FAutomaticTimezone) {
        FEPGOffset = rounded;
        return;
    }
    const TDateTime delta = rounded - FEPGOffset;
    if (std::fabs(delta) < OneMinute - TimeEps)
        return;
    FEPGOffset = rounded;
    for (const auto &list : FLists)
        for (int i = 0; i < list->Count(); ++i)
            list->Item(i)->FTime += delta;
    FChanged = !FLists.empty();
    FGeneration.fetch_add(1, std::memory_order_release);
}

bool TEPGBuffer::AutomaticTimezone()
{
    TEPGLocker lock;
    return FAutomaticTimezone;
}

void TEPGBuffer::SetAutomaticTimezone(bool AValue)
{
    TEPGLocker lock;
    FAutomaticTimezone = AValue;
}

TDateTime TEPGBuffer::LocalTime(TDateTime AUTCTime)
{
    TEPGLocker lock;
    if (FAutomaticTimezone)
        return UniversalToLocal(AUTCTime);
    return AUTCTime + FEPGOffset;
}

void TEPGBuffer::SetCurrentID(int64_t AChannelId)
{
    TEPGLocker lock;
    if (FCurChannelID != AChannelId)
        FCurChannelID = AChannelId;
}

int64_t TEPGBuffer::CurrentID()
{
    TEPGLocker lock;
    return FCurChannelID;
}

bool TEPGBuffer::Changed()
{
    TEPGLocker lock;
    return FChanged;
}

void TEPGBuffer::SetChanged(bool AValue)
{
    TEPGLocker lock;
    FChanged = AValue;
}

// --------------------------------------------------------------- file format

void TEPGBuffer::WriteChannel(TByteWriter &AWriter, const TEventList &AList, TDateTime AToday) const
{
    // From the event running at 00:00 today on: yesterday's guide is of no use
    // after a restart, and the programme that spans midnight still is.
    const TTimeList &times = AList.TimeList();
    int insert;
    const int found = times.FindAt(AToday, insert);
    const int first = found >= 0 ? found : insert;
    if (first >= times.Count())
        return;
    AWriter.WriteI64(AList.EPGChannelID());
    AWriter.WriteI32(times.Count() - first);
    const int count = times.Count();
    for (int i = first; i < count; ++i) {
        // Writing is a walk over a million separately allocated texts, and
        // waiting for memory is most of its time: the event after next and
        // the next one's texts (every line of them: the hardware's own
        // prefetcher starts too late for texts this short) are asked for
        // while this one is encoded.
        if (i + 2 < count)
            __builtin_prefetch(times.Item(i + 2));
        if (i + 1 < count)
            times.Item(i + 1)->PrefetchTexts();
        times.Item(i)->Write(AWriter, EPGFileVersion);
    }
}

QByteArray TEPGBuffer::SaveToBytes()
{
    const TDateTime today = Today();
    QByteArray data;
    TByteWriter writer(data);
    TEPGLocker lock;
    data.reserve(static_cast<qsizetype>(EPGCount()) * 512 + 16);
    writer.WriteU16(EPGFileVersion);
    writer.WriteDouble(FEPGOffset);
    for (const auto &list : FLists)
        WriteChannel(writer, *list, today);
    return data;
}

bool TEPGBuffer::SaveToStream(QIODevice *AStream)
{
    if (!AStream || !AStream->isWritable())
        return false;
    const TDateTime today = Today();
    if (!AStream->isSequential())
        AStream->seek(0);
    QByteArray chunk;
    TByteWriter writer(chunk);
    {
        TEPGLocker lock;
        writer.WriteU16(EPGFileVersion);
        writer.WriteDouble(FEPGOffset);
    }
    if (AStream->write(chunk) != chunk.size())
        return false;
    // Channels may come and go between two holdings of the lock: walk by id
    // so that each channel is written once and the order stays ascending.
    bool any = false;
    int64_t lastID = 0;
    // The disk gets the file in steps while the rest is encoded, instead of
    // all of it at the final flush.
    constexpr qsizetype WriteBackBytes = 8 * 1024 * 1024;
    qsizetype written = 0, handedToDisk = 0;
    for (;;) {
        chunk.resize(0);   // keeps the allocation for the next channel
        {
            TEPGLocker lock;
            int insert;
            const int index = any ? FindChannel(lastID, insert) : -1;
            size_t next = any ? static_cast<size_t>(index >= 0 ? index + 1 : insert) : 0;
            if (next >= FLists.size())
                break;
            const TEventList &list = *FLists[next];
            lastID = list.EPGChannelID();
            any = true;
            WriteChannel(writer, list, today);
        }
        if (!chunk.isEmpty() && AStream->write(chunk) != chunk.size())
            return false;
        written += chunk.size();
        if (written - handedToDisk >= WriteBackBytes) {
            Platform::StartWriteBack(*AStream);
            handedToDisk = written;
        }
    }
    return true;
}

bool TEPGBuffer::Save(const QString &AFilename)
{
    // Channel by channel into the temporary file: the downloads wait at most
    // for one channel's records, never for the disk, and no buffer of the
    // whole guide is needed. Each channel's block is one consistent state.
    return Platform::WriteFileAtomically(AFilename, [this](QIODevice &AFile) { return SaveToStream(&AFile); });
}

namespace {

// One channel block of a file: where its records are.
struct TFileBlock {
    int64_t ChannelID;
    int32_t Count;
    qsizetype Begin;
    qsizetype End;
};

// Below this a file is read on the calling thread alone: starting threads
// costs more than they save.
constexpr qsizetype ParallelLoadBytes = 4 * 1024 * 1024;

} // namespace

TEPGBuffer::TLoadResult TEPGBuffer::LoadBytes(const char *AData, qsizetype ASize)
{
    const TDateTime today = Today();
    TByteReader reader(AData, ASize);
    const uint16_t version = reader.ReadU16();
    if (reader.Failed())
        return TLoadResult::Damaged;
    if (version != EPGFileVersion)
        return TLoadResult::WrongVersion;
    const TDateTime storedOffset = reader.ReadDouble();
    // Any offset is taken; one that is not a date-time difference at all
    // would turn every start into nonsense when the times are re-based.
    if (reader.Failed() || !std::isfinite(storedOffset) || std::fabs(storedOffset) >= MaxDateTime)
        return TLoadResult::Damaged;

    // First the layout: every block's records are walked without decoding,
    // so that a cut file or a string count past the end is known before any
    // event is made, and the blocks can then be decoded side by side.
    std::vector<TFileBlock> blocks;
    while (!reader.AtEnd()) {
        TFileBlock block;
        block.ChannelID = reader.ReadI64();
        // A negative count reads as no records.
        block.Count = std::max<int32_t>(0, reader.ReadI32());
        if (reader.Failed() || block.Count > reader.Remaining() / MinRecordSize)
            return TLoadResult::Damaged;
        block.Begin = reader.Pos();
        for (int32_t i = 0; i < block.Count; ++i) {
            reader.Skip(RecordHead);
            for (int t = 0; t < 4; ++t)
                reader.SkipString();
            reader.Skip(RecordMiddle);
            for (int t = 0; t < 5; ++t)
                reader.SkipString();
        }
        if (reader.Failed())
            return TLoadResult::Damaged;
        block.End = reader.Pos();
        blocks.push_back(block);
    }

    // Blocks of one channel, in file order, become one list: a repeated
    // block appends to the channel's events as a later part of the file.
    std::vector<std::vector<size_t>> groups;
    {
        std::unordered_map<int64_t, size_t> groupOf;
        groupOf.reserve(blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto [it, added] = groupOf.emplace(blocks[i].ChannelID, groups.size());
            if (added)
                groups.emplace_back();
            groups[it->second].push_back(i);
        }
    }
    std::vector<std::unique_ptr<TEventList>> lists(groups.size());
    const auto decodeGroup = [&](size_t AGroup) {
        auto list = std::make_unique<TEventList>(blocks[groups[AGroup].front()].ChannelID);
        for (const size_t b : groups[AGroup]) {
            const TFileBlock &block = blocks[b];
            TByteReader records(AData + block.Begin, block.End - block.Begin);
            records.SetLenientText(true);
            list->TimeList().Reserve(static_cast<size_t>(list->Count() + block.Count));
            // A channel's news and series repeat their titles, and its events
            // mostly carry the same rights: one copy of each text.
            TEPGTextMemory memory;
            for (int32_t i = 0; i < block.Count; ++i) {
                auto event = std::make_unique<TEPGClass>();
                event->Read(records, block.ChannelID, version, &memory);
                if (event->Valid() && CompareTime(event->FTime + event->FDuration, today) > 0)
                    list->AppendLoaded(std::move(event));
            }
        }
        list->FinishLoad();
        lists[AGroup] = std::move(list);
    };
    unsigned threads = 1;
    if (ASize >= ParallelLoadBytes)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max<size_t>(1, groups.size())));
    if (threads <= 1) {
        for (size_t g = 0; g < groups.size(); ++g)
            decodeGroup(g);
    } else {
        // Each group is taken by exactly one thread; the lists are written
        // to distinct slots and read only after every thread has joined.
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t g = next++; g < groups.size(); g = next++)
                decodeGroup(g);
        };
        std::vector<std::thread> helpers;
        try {
            for (unsigned t = 1; t < threads; ++t)
                helpers.emplace_back(work);
        } catch (...) {
            // Fewer helpers than hoped: the calling thread does the rest.
        }
        work();
        for (std::thread &t : helpers)
            t.join();
    }
    // The binary searches by channel need ascending ids; a file's blocks may
    // come in any order. Channels that kept no event are dropped.
    lists.erase(std::remove_if(lists.begin(), lists.end(),
                               [](const std::unique_ptr<TEventList> &l) { return !l || l->Count() == 0; }),
                lists.end());
    std::sort(lists.begin(), lists.end(), [](const std::unique_ptr<TEventList> &a, const std::unique_ptr<TEventList> &b) {
        return a->EPGChannelID() < b->EPGChannelID();
    });

    TEPGLocker lock;
    FLists.swap(lists);
    // The events are on the clock of the stored offset; move them onto ours.
    const TDateTime current = FEPGOffset;
    FEPGOffset = storedOffset;
    SetEPGOffset(current);
    FChanged = true;
    FGeneration.fetch_add(1, std::memory_order_release);
    return TLoadResult::Loaded;
    // The previous guide (now in lists) is freed after the lock is given back.
}

bool TEPGBuffer::LoadFromBytes(const QByteArray &AData)
{
    return LoadFromView(AData.constData(), AData.size());
}

bool TEPGBuffer::LoadFromView(const char *AData, qsizetype ASize)
{
    switch (LoadBytes(AData, ASize)) {
    case TLoadResult::Loaded:
        return true;
    case TLoadResult::WrongVersion:
        return false;
    case TLoadResult::Damaged:
        break;
    }
    ClearBuffer();
    return false;
}

bool TEPGBuffer::LoadFromDevice(QIODevice *ADevice)
{
    if (!ADevice || !ADevice->isReadable()) {
        ClearBuffer();
        return false;
    }
    return LoadFromBytes(ADevice->readAll());
}

bool TEPGBuffer::Load(const QString &AFilename)
{
    QFile file(AFilename);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        ClearBuffer();
        return false;
    }
    // A mapping reads the file straight from the page cache: no 60 MB buffer
    // to allocate, fault in and copy into first.
    if (file.size() > 0) {
        if (const uchar *mapped = file.map(0, file.size())) {
            const bool loaded = LoadFromView(reinterpret_cast<const char *>(mapped), file.size());
            file.unmap(const_cast<uchar *>(mapped));
            return loaded;
        }
    }
    return LoadFromDevice(&file);
}

TEPGBuffer *EPGBuffer()
{
    static TEPGBuffer buffer;
    return &buffer;
}

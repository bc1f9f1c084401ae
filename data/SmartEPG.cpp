/*
 * Implements the stored EPG searches. A TCriteria is one test, either on a channel or on a
 * programme. A TCriteriaList is a titled list of tests that must all hold, and its Search walks
 * the global channel list and passes the matching channels' programmes to the EPG store with a
 * filter. A TSearchList holds all saved searches and reads and writes them as a header string
 * followed by each list's binary record. The German text lists and comparer lists supply the
 * choices for the criterion editor.
 */
#include "data/SmartEPG.h"

#include "data/ByteStream.h"
#include "data/ChannelList.h"
#include "platform/Platform.h"

#include <QFile>
#include <QIODevice>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <thread>

namespace {

// Fixed part of a criterion record plus its string count.
constexpr qsizetype MinCriteriaSize = 1 + 1 + 8 + 8 + 8 + 1 + 4;

QString Utf8(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Converts each UTF-8 literal, so words with umlauts such as "größer" come out correctly.
QStringList Texts(std::initializer_list<const char *> ATexts)
{
    QStringList result;
    for (const char *t : ATexts)
        result << Utf8(t);
    return result;
}

// Separates title, event and description when all fields are searched as one joined text.
const QString LineBreak = QStringLiteral("\r\n");

// ISO weekday of a day count (1899-12-30 was a Saturday), without the date
// conversions that must not see out-of-range values.
int WeekdayIndex(TDateTime ATime)
{
    // floor rather than trunc, so a time of -0.5 counts as day -1, the day before, not day 0.
    const double days = std::floor(ATime);
    // Day 0 gives 5 (Saturday) and day 2 gives 0 (Monday). Day -6 gives fmod -1, which the next
    // line turns into 6 (Sunday).
    const double m = std::fmod(days + 5.0, 7.0);
    return static_cast<int>(m < 0 ? m + 7.0 : m);   // 0 = Monday
}

bool InChannelList(int64_t AChannelID)
{
    // Looks in the process-wide channel list, not in any list passed to the search.
    return ChannelList().IndexOf(AChannelID) >= 0;
}

} // namespace

QStringList CriteriaTypeTexts()
{
    return Texts({"Beliebiges Feld", "Titel", "Event", "Beschreibung", "Zeitrahmen", "Dauer", "Datum",
                  "Wochentag", "Sender", "Sendername", "Free To Air", "Bezahlfernsehen"});
}

QStringList TextComparerTexts()
{
    return Texts({"enthält", "enthält nicht", "ist", "ist nicht", "beginnt mit", "endet mit"});
}

QStringList DurationComparerTexts()
{
    return Texts({"ist", "ist nicht", "ist größer", "ist kleiner", "liegt zwischen"});
}

QStringList TimeComparerTexts()
{
    return Texts({"ist", "ist nicht", "ist größer", "ist kleiner", "liegt zwischen"});
}

QStringList DateComparerTexts()
{
    return Texts({"ist am", "ist nicht am", "ist nach dem", "ist vor dem", "liegt zwischen"});
}

QStringList ChannelComparerTexts()
{
    return Texts({"ist", "ist nicht"});
}

QStringList YesNoTexts()
{
    return Texts({"Ja", "Nein"});
}

QStringList WeekdayTexts()
{
    // Monday first, the same order as WeekdayIndex, whose result picks the bit tested in
    // SearchDays.
    return Texts({"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"});
}

std::vector<TCriteriaComparer> TextComparers()
{
    // Position i holds the comparer that TextComparerTexts names at position i.
    return {ccContain, ccDontContain, ccEqual, ccNotEqual, csStartsWith, csEndsWith};
}

std::vector<TCriteriaComparer> ValueComparers()
{
    // Matches, place by place, the five entries of the duration, time and date text lists.
    return {ccEqual, ccNotEqual, ccAfter, ccBefore, ccBetween};
}

std::vector<TCriteriaComparer> ChannelComparers()
{
    return {ccEqual, ccNotEqual};
}

// Returns the index of the first occurrence of ANeedle, or -1 when there is none. An empty needle
// or one longer than the text also gives -1.
qsizetype FindText(QStringView AText, QStringView ANeedle)
{
    const qsizetype n = AText.size();
    const qsizetype m = ANeedle.size();
    if (m == 0 || m > n)
        return -1;
    const char16_t *const text = AText.utf16();
    const char16_t *const needle = ANeedle.utf16();
    const auto matchesAt = [&](qsizetype AIndex) {
        return std::memcmp(text + AIndex, needle, static_cast<size_t>(m) * sizeof(char16_t)) == 0;
    };
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight candidate starts at a time: a start is worth a full compare only
    // where both the needle's first and its last code unit are in place.
    const __m128i first = _mm_set1_epi16(static_cast<short>(needle[0]));
    const __m128i last = _mm_set1_epi16(static_cast<short>(needle[m - 1]));
    // The second load reads units i+m-1 to i+m+6, so the bound keeps it inside the text. With m =
    // 3 and n = 20 the blocks start at 0 and 8, and the scalar loop finishes from 16.
    for (; i + 8 + m - 1 <= n; i += 8) {
        const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + m - 1));
        // movemask gives two bits for each 16-bit lane, set only where both the first-unit and the
        // last-unit compares hold.
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(atFirst, first), _mm_cmpeq_epi16(atLast, last))));
        while (mask) {
            // Lanes are tried from lowest to highest and blocks in ascending order, so the first
            // match found is the earliest one.
            const int lane = __builtin_ctz(mask) / 2;
            if (matchesAt(i + lane))
                return i + lane;
            // Clears both bits of the lane just tried so that the next ctz finds the next
            // candidate.
            mask &= ~(3u << (lane * 2));
        }
    }
#endif
    // Finishes the starts the blocks did not cover and does all of the work where SSE2 is absent.
    for (; i + m <= n; ++i)
        if (text[i] == needle[0] && matchesAt(i))
            return i;
    return -1;
}

bool MatchString(const QString &AText, const QString &ASearch, TCriteriaComparer AComparer)
{
    // A 1-based position: 0 when either text is empty or the needle is absent, 1 when the needle
    // starts at index 0.
    const auto position = [&] {
        if (AText.isEmpty() || ASearch.isEmpty())
            return qsizetype(0);
        return FindText(AText, ASearch) + 1;
    };
    switch (AComparer) {
    case ccContain:
        return position() > 0;
    case ccDontContain:
        return position() == 0;
    case ccEqual:
        // An exact, case-sensitive comparison; an empty search text equals only an empty text.
        return AText == ASearch;
    case ccNotEqual:
        return AText != ASearch;
    case csStartsWith:
        return position() == 1;
    case csEndsWith:
        // Mirrors "beginnt mit": the search text sits at the very end; an
        // empty search text finds nothing, like "enthält".
        return !ASearch.isEmpty() && AText.endsWith(ASearch, Qt::CaseSensitive);
    default:
        return false;
    }
}

bool MatchValue(double AValue, double AFrom, double ATo, TCriteriaComparer AComparer)
{
    switch (AComparer) {
    case ccEqual:
        return AValue == AFrom;
    case ccNotEqual:
        return AValue != AFrom;
    case ccAfter:
        return AValue > AFrom;
    case ccBefore:
        return AValue < AFrom;
    case ccBetween:
        // Both bounds are inclusive, but the range must be non-empty: 3..7 accepts 7, while 5..5
        // accepts nothing.
        return AFrom < ATo && AFrom <= AValue && AValue <= ATo;
    // Comparers that do not apply to numbers, such as the text ones, never match.
    default:
        return false;
    }
}

// ------------------------------------------------------------------ TCriteria

bool TCriteria::LoadFromStream(TByteReader *AStream)
{
    if (!AStream)
        return false;
    // The order and widths (1, 1, 8, 8, 8, 1 bytes, then the string) must mirror WriteToStream;
    // they add up to MinCriteriaSize.
    _Type = static_cast<TCriteriaType>(AStream->ReadU8());
    Comparer = static_cast<TCriteriaComparer>(AStream->ReadU8());
    SearchInt = AStream->ReadI64();
    SearchFrom = AStream->ReadDouble();
    SearchTo = AStream->ReadDouble();
    SearchDays = AStream->ReadU8();
    SearchString = AStream->ReadString();
    // The reads are not checked one by one; a single check of the reader's failed state covers the
    // whole record.
    return !AStream->Failed();
}

void TCriteria::WriteToStream(TByteWriter *AStream) const
{
    if (!AStream)
        return;
    AStream->WriteU8(_Type);
    AStream->WriteU8(Comparer);
    AStream->WriteI64(SearchInt);
    AStream->WriteDouble(SearchFrom);
    AStream->WriteDouble(SearchTo);
    AStream->WriteU8(SearchDays);
    AStream->WriteString(SearchString);
}

bool TCriteria::CompareItem(const TBaseChannel *AChannel) const
{
    if (!AChannel)
        return false;
    switch (_Type) {
    case ctChannel:
        // Any comparer other than ccEqual is treated as "ist nicht".
        return Comparer == ccEqual ? AChannel->ID() == SearchInt : AChannel->ID() != SearchInt;
    case ctChannelName:
        return MatchText(AChannel->Name());
    case ctFTA:
        // SearchInt 0 keeps unencrypted channels for ctFTA and encrypted ones for ctPayTV; any
        // other value turns the test around.
        return SearchInt == 0 ? !AChannel->Encrypted() : AChannel->Encrypted();
    case ctPayTV:
        return SearchInt == 0 ? AChannel->Encrypted() : !AChannel->Encrypted();
    default:
        // Programme kinds do not filter channels, so they pass this stage.
        return true;
    }
}

qsizetype TCriteria::Position(const QString &AText) const
{
    if (AText.isEmpty() || SearchString.isEmpty())
        return 0;
    return FindText(AText, SearchString) + 1;
}

// The three position-based comparers use SearchString through Position; the others go to
// MatchString.
bool TCriteria::MatchText(const QString &AText) const
{
    switch (Comparer) {
    case ccContain:
        return Position(AText) > 0;
    case ccDontContain:
        return Position(AText) == 0;
    case csStartsWith:
        return Position(AText) == 1;
    default:
        return MatchString(AText, SearchString, Comparer);
    }
}

bool TCriteria::CompareItem(const TEPGClass *AEvent) const
{
    // Known channel 0 means the channel kinds pass only when the programme's channel is in the
    // global channel list.
    return CompareEvent(AEvent, 0);
}

bool TCriteria::CompareEvent(const TEPGClass *AEvent, int64_t AKnownChannel) const
{
    if (!AEvent)
        return false;
    // Held across the whole test so that the texts need no copies.
    TEPGLocker lock;
    switch (_Type) {
    case ctAllFields: {
        // Without a line break in the search text, "contains" on the joined
        // text is "contains" on one of the fields; that spares building the
        // joined text for every event of a long search.
        if ((Comparer == ccContain || Comparer == ccDontContain) && !SearchString.isEmpty()
            && !SearchString.contains(QLatin1Char('\r')) && !SearchString.contains(QLatin1Char('\n'))) {
            // Three separate lookups in place of one joined text. This gives the same answer only
            // because a search text without line breaks cannot span two fields.
            const bool found = Position(AEvent->TitleRef()) > 0 || Position(AEvent->EventRef()) > 0
                || Position(AEvent->DescriptionRef()) > 0;
            return Comparer == ccContain ? found : !found;
        }
        // Fields are joined with CRLF, so a search text that contains a line break can match the
        // end of the title together with the start of the event.
        const QString joined = AEvent->TitleRef() + LineBreak + AEvent->EventRef() + LineBreak
            + AEvent->DescriptionRef();
        return MatchText(joined);
    }
    case ctTitle:
        return MatchText(AEvent->TitleRef());
    case ctSubtitle:
        return MatchText(AEvent->EventRef());
    case ctDescription:
        return MatchText(AEvent->DescriptionRef());
    case ctTimeFrame: {
        // Compared in whole minutes of the day: a start's fraction of the day
        // and a time of day such as 20:15 are rarely the same double, and
        // "ist" or a bound of "liegt zwischen" would then miss programmes
        // starting exactly there.
        const TDateTime start = AEvent->Time();
        if (!std::isfinite(start))
            return false;
        // A start of 45000.84375 keeps the fraction 0.84375, which is 1215 minutes, or 20:15.
        const auto minuteOfDay = [](double ATime) { return static_cast<double>(std::llround((ATime - std::floor(ATime)) * 1440.0)); };
        const auto minutes = [](double ATime) {
            // A bound that is not finite is passed on unchanged, and comparisons with NaN never
            // hold.
            return std::isfinite(ATime) ? static_cast<double>(std::llround(ATime * 1440.0)) : ATime;
        };
        return MatchValue(minuteOfDay(start), minutes(SearchFrom), minutes(SearchTo), Comparer);
    }
    case ctDuration:
        return MatchValue(AEvent->Duration(), SearchFrom, SearchTo, Comparer);
    case ctDate:
        // Only the whole-day part is compared, so "ist am" matches any start time on that day.
        return MatchValue(std::trunc(AEvent->Time()), SearchFrom, SearchTo, Comparer);
    case ctDayOfWeek: {
        const TDateTime start = AEvent->Time();
        if (!std::isfinite(start))
            return false;
        // SearchDays is a bit set with bit 0 for Monday; a Saturday start tests bit 5 (value 32).
        return (SearchDays & (1u << WeekdayIndex(start))) != 0;
    }
    case ctChannel:
    case ctChannelName:
    case ctFTA:
    case ctPayTV: {
        const int64_t channel = AEvent->EPGChannelID();
        // The channel kinds were already applied to the channel in MatchesChannel; here they only
        // ask that the programme belongs to the searched channel or to a listed one.
        return (AKnownChannel != 0 && channel == AKnownChannel) || InChannelList(channel);
    }
    default:
        // A kind this program does not know cannot be evaluated.
        return false;
    }
}

// -------------------------------------------------------------- TCriteriaList

void TCriteriaList::SetItem(int AIndex, TCriteria *ACriteria)
{
    // Takes ownership of ACriteria and destroys the criterion it replaces; at() checks the index.
    FItems.at(static_cast<size_t>(AIndex)).reset(ACriteria);
}

TCriteria *TCriteriaList::Add(TCriteria *ACriteria)
{
    // The list owns ACriteria from here on; the same pointer is returned so the caller can go on
    // filling it.
    FItems.emplace_back(ACriteria);
    return ACriteria;
}

void TCriteriaList::Delete(int AIndex)
{
    if (AIndex >= 0 && AIndex < Count())
        FItems.erase(FItems.begin() + AIndex);
}

bool TCriteriaList::LoadFromStream(TByteReader *AStream)
{
    if (!AStream)
        return false;
    FItems.clear();
    // The count comes before the title, in the order that WriteToStream uses.
    const int32_t count = AStream->ReadI32();
    FTitle = AStream->ReadString();
    // The count is not trusted: each criterion needs at least its fixed part,
    // so a count the rest of the file cannot hold is damage, not a reason to
    // allocate.
    if (AStream->Failed() || count < 0 || count > AStream->Remaining() / MinCriteriaSize) {
        // Marks the reader as failed, so its failed state also shows this error.
        AStream->Fail();
        FTitle.clear();
        return false;
    }
    FItems.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto criteria = std::make_unique<TCriteria>();
        // One bad criterion drops the whole list and its title; no partial search is kept.
        if (!criteria->LoadFromStream(AStream)) {
            FItems.clear();
            FTitle.clear();
            return false;
        }
        FItems.push_back(std::move(criteria));
    }
    return true;
}

void TCriteriaList::WriteToStream(TByteWriter *AStream) const
{
    if (!AStream)
        return;
    AStream->WriteI32(static_cast<int32_t>(FItems.size()));
    AStream->WriteString(FTitle);
    for (const auto &criteria : FItems)
        criteria->WriteToStream(AStream);
}

bool TCriteriaList::MatchesChannel(const TBaseChannel *AChannel) const
{
    // Every criterion must hold, and a null channel passes.
    if (!AChannel)
        return true;
    for (const auto &criteria : FItems)
        if (!criteria->CompareItem(AChannel))
            return false;
    return true;
}

bool TCriteriaList::MatchesEvent(const TEPGClass *AEvent) const
{
    return MatchesEventIn(AEvent, 0);
}

bool TCriteriaList::MatchesEventIn(const TEPGClass *AEvent, int64_t AKnownChannel) const
{
    if (!AEvent)
        return true;
    for (const auto &criteria : FItems)
        if (!criteria->CompareEvent(AEvent, AKnownChannel))
            return false;
    return true;
}

void TCriteriaList::Search(TEPGList *AResults, int32_t ALimit, TEPGBuffer *AStore) const
{
    if (FItems.empty() || !AResults)
        return;
    // Without an explicit store, the process-wide EPG buffer is searched.
    TEPGBuffer *store = AStore ? AStore : EPGBuffer();
    TEPGSearchRec sr;
    sr.StartTime = Now();
    // When several date criteria use "liegt zwischen", the last one sets the end of the window.
    for (const auto &criteria : FItems)
        if (criteria->_Type == ctDate && criteria->Comparer == ccBetween)
            sr.EndTime = criteria->SearchTo;
    // The store's window is all that is asked of it; a negative end would
    // turn the search into a nearest-event lookup.
    if (!(sr.EndTime >= 0))
        sr.EndTime = 0;
    try {
        const TChannelList &channels = ChannelList();
        for (int i = 0; i < channels.Count(); ++i) {
            const TBaseChannel *channel = channels.Item(i);
            // Channel id 0 would ask the store for every channel at once.
            if (channel->ID() == 0)
                continue;
            sr.ChannelID = channel->ID();
            // Channels that fail the channel criteria are skipped without asking the store at all.
            if (MatchesChannel(channel)) {
                const int64_t known = channel->ID();
                // The filter runs every criterion on each programme, with this channel's id as the
                // known channel.
                sr.Filter = [this, known](TEPGClass *AEvent, void *) { return MatchesEventIn(AEvent, known); };
                store->Search(sr, *AResults);
            }
            // Checked only after a whole channel has been searched, so the results can pass ALimit
            // by up to one channel's matches; a negative ALimit means no limit.
            if (ALimit >= 0 && AResults->size() > ALimit)
                break;
            // Yields the thread's time slice between channels during a long search.
            std::this_thread::yield();
        }
    } catch (...) {
        // A search that fails ends with what it has found.
    }
}

// ---------------------------------------------------------------- TSearchList

void TSearchList::SetItem(int AIndex, TCriteriaList *AList)
{
    // Takes ownership of AList and destroys the list it replaces; at() checks the index.
    FItems.at(static_cast<size_t>(AIndex)).reset(AList);
}

TCriteriaList *TSearchList::Add(TCriteriaList *AList)
{
    FItems.emplace_back(AList);
    return AList;
}

void TSearchList::Delete(int AIndex)
{
    if (AIndex >= 0 && AIndex < Count())
        FItems.erase(FItems.begin() + AIndex);
}

void TSearchList::Move(int AFrom, int ATo)
{
    // Remove, then insert: in [a,b,c,d], Move(0,2) gives [b,c,a,d], with the item ending at ATo.
    if (AFrom == ATo || AFrom < 0 || ATo < 0 || AFrom >= Count() || ATo >= Count())
        return;
    auto item = std::move(FItems[static_cast<size_t>(AFrom)]);
    FItems.erase(FItems.begin() + AFrom);
    FItems.insert(FItems.begin() + ATo, std::move(item));
}

bool TSearchList::LoadFromStream(TByteReader *AStream)
{
    // Cleared first, so a failed load leaves only the lists read before the failure.
    FItems.clear();
    if (!AStream)
        return false;
    const QString header = AStream->ReadString();
    // A wrong or unreadable header rejects the data before any list is read.
    if (AStream->Failed() || header != QLatin1String(SmartEPGHeader))
        return false;
    // Lists follow one another until the data ends; the first bad list ends the load with false
    // and keeps the lists before it.
    while (!AStream->AtEnd()) {
        auto list = std::make_unique<TCriteriaList>();
        if (!list->LoadFromStream(AStream))
            return false;
        FItems.push_back(std::move(list));
    }
    return true;
}

bool TSearchList::LoadFromBytes(const QByteArray &AData)
{
    TByteReader reader(AData);
    return LoadFromStream(&reader);
}

bool TSearchList::LoadFromStream(QIODevice *AStream)
{
    if (!AStream || !AStream->isReadable()) {
        FItems.clear();
        return false;
    }
    // The whole device is read into memory and parsed by the byte reader.
    return LoadFromBytes(AStream->readAll());
}

void TSearchList::WriteToStream(TByteWriter *AStream) const
{
    if (!AStream)
        return;
    AStream->WriteString(QLatin1String(SmartEPGHeader));
    for (const auto &list : FItems)
        list->WriteToStream(AStream);
}

QByteArray TSearchList::SaveToBytes() const
{
    QByteArray data;
    TByteWriter writer(data);
    WriteToStream(&writer);
    return data;
}

bool TSearchList::WriteToStream(QIODevice *AStream) const
{
    if (!AStream)
        return false;
    const QByteArray data = SaveToBytes();
    // A short write counts as a failure.
    return AStream->write(data) == data.size();
}

bool TSearchList::LoadFromFile(const QString &AFileName)
{
    FItems.clear();
    QFile file(AFileName);
    // A missing file is not an error: it gives true with an empty list.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(&file);
}

bool TSearchList::SaveToFile(const QString &AFileName) const
{
    // The bytes are written through the same platform helper that saves the favourites, with
    // WriteToStream supplying the content.
    return Platform::WriteFileAtomically(AFileName, [this](QIODevice &AFile) { return WriteToStream(&AFile); });
}

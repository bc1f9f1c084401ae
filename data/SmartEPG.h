#pragma once
// Saved smart-EPG searches: a titled list of criteria joined by AND, run over
// the channel list and the EPG store, and kept in "smartepg.db".
//
// Used on the user-interface thread only; the only shared state touched is
// the EPG store, whose lock its own search and the event getters take.

#include "data/EPGBuffer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class TBaseChannel;
class TByteReader;
class TByteWriter;

// What a criterion tests; stored as one byte.
enum TCriteriaType : uint8_t {
    ctAllFields = 0,
    ctTitle = 1,
    ctSubtitle = 2,
    ctDescription = 3,
    ctTimeFrame = 4,
    ctDuration = 5,
    ctDate = 6,
    ctDayOfWeek = 7,
    ctChannel = 8,
    ctChannelName = 9,
    ctFTA = 10,
    ctPayTV = 11,
};

// How a criterion compares; stored as one byte.
enum TCriteriaComparer : uint8_t {
    ccContain = 0,
    ccDontContain = 1,
    ccEqual = 2,
    ccNotEqual = 3,
    csStartsWith = 4,
    csEndsWith = 5,
    ccAfter = 6,
    ccBefore = 7,
    ccBetween = 8,
};

enum TSearchDay : uint8_t { sdMo = 0, sdTu, sdWe, sdTh, sdFr, sdSa, sdSo };
// A set of TSearchDay in one byte: bit n stands for the day with value n.
using TSearchDays = uint8_t;
constexpr TSearchDays SearchDayBit(TSearchDay ADay) { return static_cast<TSearchDays>(1u << ADay); }

// The editor's display texts, one table per list, in the order of the values
// each table offers (see the Comparers functions for the values).
QStringList CriteriaTypeTexts();        // 12, by TCriteriaType
QStringList TextComparerTexts();        // ccContain .. csEndsWith
QStringList DurationComparerTexts();    // ccEqual, ccNotEqual, ccAfter, ccBefore, ccBetween
QStringList TimeComparerTexts();        // the same five, a table of its own
QStringList DateComparerTexts();        // ccEqual, ccNotEqual, ccAfter, ccBefore, ccBetween
QStringList ChannelComparerTexts();     // ccEqual, ccNotEqual
QStringList YesNoTexts();               // "Ja" (SearchInt 0), "Nein" (1)
QStringList WeekdayTexts();             // "Mo" .. "So"
// The comparer values behind the text, duration/time and date tables.
std::vector<TCriteriaComparer> TextComparers();
std::vector<TCriteriaComparer> ValueComparers();
std::vector<TCriteriaComparer> ChannelComparers();

// The text test. P is the 1-based position of Search in Text (0 when absent
// or either is empty), compared case-sensitively code unit by code unit.
// csEndsWith: Text ends with a non-empty Search (an empty search text never
// matches, as with ccContain).
bool MatchString(const QString &AText, const QString &ASearch, TCriteriaComparer AComparer);
// The value test with both ccBetween bounds included (From >= To never matches).
bool MatchValue(double AValue, double AFrom, double ATo, TCriteriaComparer AComparer);

class TCriteria {
public:
    TCriteriaType _Type = ctAllFields;
    TCriteriaComparer Comparer = ccContain;
    int64_t SearchInt = 0;
    TDateTime SearchFrom = 0;
    TDateTime SearchTo = 0;
    TSearchDays SearchDays = 0;
    QString SearchString;

    // One criterion record; nothing happens for an absent stream. Load gives
    // false (and marks the reader failed) for a short or damaged record.
    bool LoadFromStream(TByteReader *AStream);
    void WriteToStream(TByteWriter *AStream) const;

    // The channel test; false for an absent channel.
    bool CompareItem(const TBaseChannel *AChannel) const;
    // The event test. Channel kinds only ask whether the event's channel is in
    // the channel list.
    bool CompareItem(const TEPGClass *AEvent) const;

private:
    friend class TCriteriaList;
    bool CompareEvent(const TEPGClass *AEvent, int64_t AKnownChannel) const;
    // MatchString through the fast text search (a search over the whole
    // guide compares the same text against every event's fields).
    bool MatchText(const QString &AText) const;
    qsizetype Position(const QString &AText) const;
};

// 0-based index of the first occurrence of ANeedle in AText, compared code
// unit by code unit, or -1; -1 as well for an empty needle.
qsizetype FindText(QStringView AText, QStringView ANeedle);

// One saved search; owns its criteria.
class TCriteriaList {
public:
    TCriteriaList() = default;
    TCriteriaList(const TCriteriaList &) = delete;
    TCriteriaList &operator=(const TCriteriaList &) = delete;

    QString Title() const { return FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TCriteria *GetItem(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }
    TCriteria *operator[](int AIndex) const { return GetItem(AIndex); }
    // Takes ownership; the criterion it replaces is freed.
    void SetItem(int AIndex, TCriteria *ACriteria);
    TCriteria *Add(TCriteria *ACriteria);   // takes ownership
    void Delete(int AIndex);
    void Clear() { FItems.clear(); }

    // Clears, then reads the count, the title and the criteria. False for a
    // damaged record (the list is left empty then).
    bool LoadFromStream(TByteReader *AStream);
    void WriteToStream(TByteWriter *AStream) const;

    bool MatchesChannel(const TBaseChannel *AChannel) const;
    bool MatchesEvent(const TEPGClass *AEvent) const;

    // Appends the upcoming matching events of every channel of the channel
    // list that passes the channel tests, channel by channel in list order and
    // in time order within a channel; stops once more than ALimit are found
    // (ALimit < 0: no limit). AStore: EPGBuffer() when absent.
    void Search(TEPGList *AResults, int32_t ALimit, TEPGBuffer *AStore = nullptr) const;

private:
    bool MatchesEventIn(const TEPGClass *AEvent, int64_t AKnownChannel) const;

    std::vector<std::unique_ptr<TCriteria>> FItems;
    QString FTitle;
};

// All saved searches; owns them.
class TSearchList {
public:
    TSearchList() = default;
    TSearchList(const TSearchList &) = delete;
    TSearchList &operator=(const TSearchList &) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCriteriaList *GetItem(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }
    TCriteriaList *operator[](int AIndex) const { return GetItem(AIndex); }
    void SetItem(int AIndex, TCriteriaList *AList);   // takes ownership
    TCriteriaList *Add(TCriteriaList *AList);         // takes ownership
    void Delete(int AIndex);
    void Move(int AFrom, int ATo);
    void Clear() { FItems.clear(); }

    // Clears, then reads the searches of a "SmartEPG" file. Another header
    // leaves the list empty. A damaged search (short record, count out of
    // range, bad UTF-8) ends the load: the complete searches before it stay,
    // so the next save keeps what could be read. True when all of it loaded.
    bool LoadFromStream(TByteReader *AStream);
    bool LoadFromBytes(const QByteArray &AData);
    bool LoadFromStream(QIODevice *AStream);
    void WriteToStream(TByteWriter *AStream) const;
    QByteArray SaveToBytes() const;
    bool WriteToStream(QIODevice *AStream) const;

    // A missing file leaves the list empty and gives true.
    bool LoadFromFile(const QString &AFileName);
    // Replaces the file through a temporary file; false (the old file intact)
    // when it cannot be written.
    bool SaveToFile(const QString &AFileName) const;

private:
    std::vector<std::unique_ptr<TCriteriaList>> FItems;
};

// The header text of "smartepg.db".
inline const char *SmartEPGHeader = "SmartEPG";

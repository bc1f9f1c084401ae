// The EPG store and the smart-EPG search on a full guide: 250 channels for 14
// days (about 120,000 events) with titles, sub-titles and descriptions of
// realistic length. Aims: Save under 150 ms, Load at least twice as fast as
// reading the same events from a SQLite table into the same event objects
// (BM_LoadAgainstSQLite, counter "sqlite_over_load" at least 2), a smart-EPG
// text search over everything under 50 ms, under 600 bytes per event beyond
// the texts themselves (counter "bytes_per_event_beyond_texts"), and a
// snapshot of a visible grid (250 channels x 4 hours) under 2 ms.

#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/SmartEPG.h"

#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int Channels = 250;
constexpr int Days = 14;
const TDateTime GuideStart = EncodeDate(2026, 5, 11);
// Every benchmark pins "now" to this evening time through FixClock, so the results do not depend
// on the wall clock. The snapshot and search windows also start here.
const TDateTime Clock = GuideStart + EncodeTime(20, 15, 0, 0);

const char *const TitleWords[] = {"Tatort", "Tagesschau", "Der Bergdoktor", "Terra X", "Sportschau", "Wetter",
    "Die Rosenheim-Cops", "Markus Lanz", "Brisant", "Rote Rosen", "Sturm der Liebe", "Quarks", "Galileo",
    "Wer weiß denn sowas?", "In aller Freundschaft", "SOKO Wismar", "heute journal", "Tierärztin Dr. Mertens",
    "Planet Wissen", "Elefant, Tiger & Co.", "Das perfekte Dinner", "Nachtcafé", "Kommissar Rex", "Bares für Rares"};
const char *const Words[] = {"der", "die", "das", "und", "ein", "eine", "Kommissar", "Fall", "Stadt", "Familie",
    "Geheimnis", "Reise", "Nacht", "Leben", "Zeit", "Natur", "Geschichte", "Wissenschaft", "plötzlich",
    "ermittelt", "entdeckt", "zwischen", "über", "Freunde", "Mord", "Spur", "Alpen", "Küste", "Hamburg",
    "München", "Köln", "Berlin", "Sommer", "Winter", "Wahrheit", "Liebe", "Abenteuer", "Tiere", "Meer",
    "gefährlich", "unerwartet", "Entscheidung", "verschwunden", "Vergangenheit", "Zukunft", "Team"};

// Joins AWords words with single spaces and leaves no trailing space, so 3 words give "Fall und
// Nacht"-like text of three tokens; 0 gives an empty string. It draws from the caller's generator,
// so every call shifts all later draws of the guide.
QString Sentence(std::mt19937 &ARandom, int AWords)
{
    QString s;
    for (int i = 0; i < AWords; ++i) {
        if (i)
            s += QLatin1Char(' ');
        s += QString::fromUtf8(Words[ARandom() % std::size(Words)]);
    }
    return s;
}

struct TGuide {
    std::vector<TEPGClass> Events;
    qint64 TextBytes = 0;
};

// Built once: the same guide for every benchmark.
const TGuide &Guide()
{
    // A function-local static is built once, on the first call, and shared by all benchmarks. The
    // fixed seed makes the guide identical on every run and machine, so timings stay comparable.
    static const TGuide guide = [] {
        TGuide g;
        std::mt19937 random(20260511);
        // Event lengths in minutes. 45 and 60 appear twice, so they are drawn twice as often. The
        // mean is 395 / 10 = 39.5 minutes, so about 20,190 / 39.5 ≈ 511 events per channel, ×250 ≈
        // 128,000, which fits the reserve of 130,000 without reallocating.
        const int lengths[] = {5, 15, 20, 25, 30, 45, 45, 60, 60, 90};
        g.Events.reserve(130000);
        for (int c = 1; c <= Channels; ++c) {
            // Each channel starts half an hour before the guide start, so an event is already
            // running at the guide start.
            TDateTime t = GuideStart - 30 * OneMinute;
            // Event IDs are spaced by channel: channel 3 counts up from 300000. With about 511
            // events per channel, the ranges of two channels never meet.
            uint32_t id = static_cast<uint32_t>(c) * 100000u;
            while (t < GuideStart + Days) {
                // The order of the draws below fixes the whole guide. Inserting or reordering a
                // draw changes every later event.
                const int minutes = lengths[random() % std::size(lengths)];
                TEPGClass e;
                e.SetEPGChannelID(c);
                e.SetEventID(id++);
                e.SetTime(t);
                e.SetDuration(minutes * OneMinute);
                e.SetTitle(QString::fromUtf8(TitleWords[random() % std::size(TitleWords)]));
                e.SetEvent(Sentence(random, 2 + static_cast<int>(random() % 4)));
                e.SetDescription(Sentence(random, 20 + static_cast<int>(random() % 40)));
                e.SetPicture(QStringLiteral("https://img.example/epg/%1/%2.jpg").arg(c).arg(id));
                e.SetGnID(QStringLiteral("EP%1").arg(id));
                e.SetUsageRights(QStringLiteral("0000001000000000"));
                g.Events.push_back(e);
                // Events follow each other without gaps. The last one may run past the end of the
                // guide, because the loop only checks the start.
                t += minutes * OneMinute;
            }
        }
        return g;
    }();
    return guide;
}

// A store holding the whole guide, filled once.
TEPGBuffer &FullStore()
{
    // Allocated once and never deleted, so the store stays valid until the process ends, whichever
    // benchmark touches it first. AddEntry takes a non-const pointer, so each event is passed as a
    // local copy and the shared guide stays const.
    static TEPGBuffer *store = [] {
        auto *s = new TEPGBuffer;
        for (const TEPGClass &e : Guide().Events) {
            TEPGClass copy = e;
            s->AddEntry(&copy, true);
        }
        return s;
    }();
    return *store;
}

void FixClock()
{
    // The lambda replaces the clock that the store's time queries read, for every later benchmark
    // in the process.
    SetNowOverride([] { return Clock; });
}

void BM_AddAllEvents(benchmark::State &AState)
{
    FixClock();
    const TGuide &guide = Guide();
    for (auto _ : AState) {
        // Copying about 128,000 events and destroying the store are kept out of the timing, so
        // only the AddEntry calls are measured.
        AState.PauseTiming();
        auto store = std::make_unique<TEPGBuffer>();
        std::vector<TEPGClass> entries = guide.Events;
        AState.ResumeTiming();
        for (TEPGClass &e : entries)
            store->AddEntry(&e, true);
        benchmark::DoNotOptimize(store->EPGCount());
        AState.PauseTiming();
        store.reset();
        AState.ResumeTiming();
    }
    AState.counters["events"] = static_cast<double>(guide.Events.size());
    // With items processed set, the library reports events per second next to the time.
    AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(guide.Events.size()));
}
BENCHMARK(BM_AddAllEvents)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State &AState)
{
    FixClock();
    TEPGBuffer &store = FullStore();
    // The temporary directory and the saved file are removed when the benchmark returns.
    QTemporaryDir dir;
    const QString file = dir.filePath("epgbuffer.db");
    // Every iteration overwrites the same file. The size is read once, after the last save.
    for (auto _ : AState)
        if (!store.Save(file))
            AState.SkipWithError("save failed");
    AState.counters["file_bytes"] = static_cast<double>(QFileInfo(file).size());
    AState.counters["events"] = store.EPGCount();
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// The file's bytes alone, without the disk: Save adds the write and the
// flush to disk that makes the rename safe.
void BM_SaveToBytes(benchmark::State &AState)
{
    FixClock();
    TEPGBuffer &store = FullStore();
    qsizetype size = 0;
    for (auto _ : AState)
        size = store.SaveToBytes().size();
    AState.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveToBytes)->Unit(benchmark::kMillisecond);

// At start-up the heap holds no freed guide. Freeing a whole guide leaves a
// million small blocks that the allocator merges at the next large request,
// which would bill the next timed read for the previous one's free: they are
// merged here, outside the timings, for the store and the anchor alike.
void ReleaseFreedMemory()
{
    // Hands freed heap back and consolidates it. The argument 0 keeps no extra padding at the top
    // of the heap.
    malloc_trim(0);
}

void BM_Load(benchmark::State &AState)
{
    FixClock();
    QTemporaryDir dir;
    const QString file = dir.filePath("epgbuffer.db");
    FullStore().Save(file);
    int events = 0;
    for (auto _ : AState) {
        // Start-up loads into the empty store; freeing it is not part of that.
        AState.PauseTiming();
        // An empty store is made outside the timing, so only Load is measured.
        auto store = std::make_unique<TEPGBuffer>();
        AState.ResumeTiming();
        if (!store->Load(file))
            AState.SkipWithError("load failed");
        AState.PauseTiming();
        events = store->EPGCount();
        store.reset();
        ReleaseFreedMemory();
        AState.ResumeTiming();
    }
    AState.counters["events"] = events;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// The anchor: the same events in a SQLite table (what other media centres
// keep their guide in), read back in time order into event objects.
class TSQLiteGuide {
public:
    explicit TSQLiteGuide(const QString &AFile)
    {
        sqlite3_open(AFile.toUtf8().constData(), &FDb);
        // Journal and sync are off so that building the table is fast. Only the reads are timed.
        // The table has 17 columns, matching the 17 placeholders of the insert.
        Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
             "CREATE TABLE events(channel INTEGER, id INTEGER, time REAL, duration REAL, title TEXT, event TEXT,"
             " description TEXT, picture TEXT, content INTEGER, pdc INTEGER, minimumage INTEGER, flags INTEGER,"
             " extref TEXT, rights TEXT, recfileid TEXT, gnid TEXT, usagerights TEXT)");
        // All inserts run in one transaction. Otherwise each insert would commit separately.
        Exec("BEGIN");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(FDb, "INSERT INTO events VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
        for (const TEPGClass &e : Guide().Events) {
            // SQLite binds from 1, and the binding order must follow the column order of the
            // table.
            int i = 1;
            sqlite3_bind_int64(insert, i++, e.EPGChannelID());
            sqlite3_bind_int64(insert, i++, e.EventID());
            sqlite3_bind_double(insert, i++, e.Time());
            sqlite3_bind_double(insert, i++, e.Duration());
            for (const QString &text : {e.Title(), e.Event(), e.Description(), e.Picture()})
                BindText(insert, i++, text);
            sqlite3_bind_int(insert, i++, e.Content());
            sqlite3_bind_int64(insert, i++, e.PDC());
            sqlite3_bind_int(insert, i++, e.MinimumAge());
            sqlite3_bind_int(insert, i++, e.Flags());
            for (const QString &text : {e.ExtRef(), e.Rights(), e.RecFileId(), e.GnID(), e.UsageRights()})
                BindText(insert, i++, text);
            sqlite3_step(insert);
            // Reset lets the same statement run again for the next event. The next event's binds
            // replace every parameter.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        // Prepared once and reused by every Read. Rowid order is insertion order, that is, channel
        // by channel in time order, like the store.
        sqlite3_prepare_v2(FDb, "SELECT * FROM events ORDER BY rowid", -1, &FSelect, nullptr);
    }
    ~TSQLiteGuide()
    {
        sqlite3_finalize(FSelect);
        sqlite3_close(FDb);
    }

    std::vector<std::unique_ptr<TEPGClass>> Read()
    {
        std::vector<std::unique_ptr<TEPGClass>> events;
        // The loop ends at the first step that is not a row: the end of the table, or an error.
        while (sqlite3_step(FSelect) == SQLITE_ROW) {
            auto e = std::make_unique<TEPGClass>();
            e->SetEPGChannelID(sqlite3_column_int64(FSelect, 0));
            e->SetEventID(static_cast<uint32_t>(sqlite3_column_int64(FSelect, 1)));
            e->SetTime(sqlite3_column_double(FSelect, 2));
            e->SetDuration(sqlite3_column_double(FSelect, 3));
            e->SetTitle(Text(4));
            e->SetEvent(Text(5));
            e->SetDescription(Text(6));
            e->SetPicture(Text(7));
            e->SetContent(static_cast<uint8_t>(sqlite3_column_int(FSelect, 8)));
            e->SetPDC(static_cast<uint32_t>(sqlite3_column_int64(FSelect, 9)));
            e->SetMinimumAge(static_cast<uint8_t>(sqlite3_column_int(FSelect, 10)));
            e->SetFlags(static_cast<uint8_t>(sqlite3_column_int(FSelect, 11)));
            e->SetExtRef(Text(12));
            e->SetRights(Text(13));
            e->SetRecFileId(Text(14));
            e->SetGnID(Text(15));
            e->SetUsageRights(Text(16));
            events.push_back(std::move(e));
        }
        // Rewinds the statement so that the next Read starts again at the first row.
        sqlite3_reset(FSelect);
        return events;
    }

private:
    void Exec(const char *ASql) { sqlite3_exec(FDb, ASql, nullptr, nullptr, nullptr); }
    static void BindText(sqlite3_stmt *AStmt, int AIndex, const QString &AText)
    {
        const QByteArray utf8 = AText.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is freed when this function
        // returns.
        sqlite3_bind_text(AStmt, AIndex, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    QString Text(int AColumn)
    {
        // Column indices count from 0, unlike the bind indices above.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(FSelect, AColumn));
        // The byte count is passed, so the text is not scanned for a terminator.
        return QString::fromUtf8(text, sqlite3_column_bytes(FSelect, AColumn));
    }

    sqlite3 *FDb = nullptr;
    sqlite3_stmt *FSelect = nullptr;
};

void BM_SQLiteAnchorRead(benchmark::State &AState)
{
    FixClock();
    QTemporaryDir dir;
    TSQLiteGuide db(dir.filePath("guide.sqlite"));
    size_t events = 0;
    for (auto _ : AState) {
        // The read is timed, but clearing the events and trimming the heap are not, just like in
        // BM_Load.
        auto read = db.Read();
        events = read.size();
        AState.PauseTiming();
        read.clear();
        ReleaseFreedMemory();
        AState.ResumeTiming();
    }
    AState.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_SQLiteAnchorRead)->Unit(benchmark::kMillisecond);

// Load and the anchor taken in turns within one run, so that both see the
// same machine load; the counters are medians of the rounds.
void BM_LoadAgainstSQLite(benchmark::State &AState)
{
    FixClock();
    QTemporaryDir dir;
    const QString file = dir.filePath("epgbuffer.db");
    FullStore().Save(file);
    TSQLiteGuide db(dir.filePath("guide.sqlite"));
    std::vector<double> load, sqlite;
    using TClock = std::chrono::steady_clock;
    for (auto _ : AState) {
        // The library's own time covers this whole body. The counters use the steady-clock spans,
        // which enclose only Load and Read.
        auto store = std::make_unique<TEPGBuffer>();
        auto t0 = TClock::now();
        store->Load(file);
        load.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
        store.reset();
        ReleaseFreedMemory();
        t0 = TClock::now();
        auto read = db.Read();
        sqlite.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
        read.clear();
        ReleaseFreedMemory();
    }
    // Takes a copy so the collected vectors stay unsorted. With 7 rounds, index 3 is the middle;
    // with an even count, the upper one of the two middle values is taken.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    AState.counters["load_ms"] = median(load);
    AState.counters["sqlite_ms"] = median(sqlite);
    // Above 1 means the SQLite read is slower. The stated aim is at least 2.
    AState.counters["sqlite_over_load"] = median(sqlite) / median(load);
}
// A fixed 7 rounds gives a well-defined median with a stable cost per run.
BENCHMARK(BM_LoadAgainstSQLite)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_SnapshotVisibleGrid(benchmark::State &AState)
{
    FixClock();
    TEPGBuffer &store = FullStore();
    std::vector<int64_t> ids;
    // IDs 1 to 250: every channel of the guide, as in a fully visible grid.
    for (int c = 1; c <= Channels; ++c)
        ids.push_back(c);
    size_t items = 0;
    for (auto _ : AState) {
        const std::vector<TEPGItems> grid = store.Snapshot(ids, Clock, Clock + 4 * OneHour);
        // Reset per snapshot, so the counter gives the rows of one grid, not a sum over
        // iterations.
        items = 0;
        for (const TEPGItems &row : grid)
            items += row.size();
    }
    AState.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_SnapshotVisibleGrid)->Unit(benchmark::kMicrosecond);

void BM_EPGNowEveryChannel(benchmark::State &AState)
{
    FixClock();
    TEPGBuffer &store = FullStore();
    for (auto _ : AState)
        for (int c = 1; c <= Channels; ++c)
            benchmark::DoNotOptimize(store.EPGNow(c));
    AState.SetItemsProcessed(AState.iterations() * Channels);
}
BENCHMARK(BM_EPGNowEveryChannel)->Unit(benchmark::kMicrosecond);

void BM_SearchWindowPerChannel(benchmark::State &AState)
{
    FixClock();
    TEPGBuffer &store = FullStore();
    size_t found = 0;
    for (auto _ : AState) {
        found = 0;
        for (int c = 1; c <= Channels; ++c) {
            // Only the channel and a 3-hour window are set. The other fields keep their defaults.
            TEPGSearchRec sr;
            sr.ChannelID = c;
            sr.StartTime = Clock;
            sr.EndTime = Clock + 3 * OneHour;
            TEPGList list;
            store.Search(sr, list);
            found += static_cast<size_t>(list.size());
        }
    }
    AState.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchWindowPerChannel)->Unit(benchmark::kMicrosecond);

void BM_SmartEpgTextSearch(benchmark::State &AState)
{
    FixClock();
    TEPGBuffer &store = FullStore();
    // The global channel list is rebuilt with the same IDs 1 to 250 as the events, each named
    // "Sender N".
    ChannelList().Clear();
    for (int c = 1; c <= Channels; ++c) {
        TBaseChannel channel;
        channel.SetID(c);
        channel.SetName(QStringLiteral("Sender %1").arg(c));
        ChannelList().Add(&channel);
    }
    TCriteriaList search;
    auto *text = new TCriteria;
    text->_Type = ctAllFields;
    text->Comparer = ccContain;
    // "Kommissar" occurs in the word list and in the title "Kommissar Rex", so it hits sub-titles,
    // descriptions and titles alike.
    text->SearchString = QStringLiteral("Kommissar");
    search.Add(text);
    size_t found = 0;
    for (auto _ : AState) {
        TEPGList results;
        search.Search(&results, -1, &store);
        found = static_cast<size_t>(results.size());
    }
    AState.counters["found"] = static_cast<double>(found);
    AState.counters["events"] = store.EPGCount();
}
BENCHMARK(BM_SmartEpgTextSearch)->Unit(benchmark::kMillisecond);

qint64 TextBytes(const QString &AText)
{
    // A QString's heap block: the array header plus the UTF-16 text and its
    // terminator; empty texts allocate nothing.
    return AText.isEmpty() ? 0 : 16 + (AText.size() + 1) * 2;
}

void BM_MemoryPerEvent(benchmark::State &AState)
{
    FixClock();
    QTemporaryDir dir;
    const QString file = dir.filePath("epgbuffer.db");
    FullStore().Save(file);
    double total = 0;
    double texts = 0;
    int events = 0;
    for (auto _ : AState) {
        // Loading gives the store its own copies of every text, so the heap
        // growth is what the store costs.
        const size_t before = mallinfo2().uordblks;
        auto store = std::make_unique<TEPGBuffer>();
        store->Load(file);
        const size_t after = mallinfo2().uordblks;
        events = store->EPGCount();
        TEPGSearchRec all;
        TEPGList list;
        // The default search record lists the events whose texts are summed below.
        store->Search(all, list);
        qint64 textBytes = 0;
        for (const TEPGClass *e : list)
            textBytes += TextBytes(e->Title()) + TextBytes(e->Event()) + TextBytes(e->Description())
                + TextBytes(e->Picture()) + TextBytes(e->ExtRef()) + TextBytes(e->Rights())
                + TextBytes(e->RecFileId()) + TextBytes(e->GnID()) + TextBytes(e->UsageRights());
        // Only the last iteration's values survive. With Iterations(1) there is exactly one.
        total = static_cast<double>(after - before);
        texts = static_cast<double>(textBytes);
    }
    AState.counters["events"] = events;
    AState.counters["bytes_per_event"] = total / events;
    AState.counters["text_bytes_per_event"] = texts / events;
    // Heap growth minus the estimated string blocks, per event. The stated aim is under 600 bytes.
    AState.counters["bytes_per_event_beyond_texts"] = (total - texts) / events;
}
// A single iteration is enough, because the result is a heap difference, not a time.
BENCHMARK(BM_MemoryPerEvent)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();

// The guide and smart-EPG commands of lumaro-inspect: print "epgbuffer.db"
// and "smartepg.db" exactly as stored (no filtering by today's date).
#include "tools/inspect/Commands.h"

#include <algorithm>

#include "data/ByteStream.h"
#include "data/EPGBuffer.h"
#include "data/SmartEPG.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString DateTimeText(TDateTime AValue)
{
    // Values outside this range, and NaN or infinities, are not decoded but printed as the raw
    // number with 17 significant digits, which is enough to read the double back unchanged.
    if (!std::isfinite(AValue) || AValue <= -657434 || AValue >= 2958466)
        return QString::number(AValue, 'g', 17);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(AValue, y, mo, d, h, mi, s, ms);
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(mo, 2, 10, QLatin1Char('0'))
        .arg(d, 2, 10, QLatin1Char('0'))
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(mi, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

// TDateTime durations count in days; times 1440 gives minutes, so 0.0625 prints as 90.
QString Minutes(TDateTime ADuration)
{
    return QString::number(ADuration * 1440.0, 'g', 10);
}

// Only tabs and line breaks would break the line format.
QString OneLine(const QString &AText)
{
    // Tabs become spaces and line breaks are written as the two characters backslash r or
    // backslash n, so each event stays on one tab-separated line.
    QString t = AText;
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    t.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return t;
}

// One channel's stretch of the file: its ID followed by the events read for it, owned here until
// the dump ends.
struct TChannelBlock {
    int64_t ID = 0;
    std::vector<std::unique_ptr<TEPGClass>> Events;
};

// Reads the file as it is; the store's own load also drops events of past
// days and invalid ones, which a support look at the file wants to see.
bool ParseEpg(const QByteArray &AData, uint16_t &AVersion, double &AOffset,
              std::vector<TChannelBlock> &ABlocks, QString &AError)
{
    // Read as the program loads it: a bad text byte becomes a replacement
    // character and a negative count means no records, so the dump shows the
    // channels the program keeps.
    TByteReader reader(AData);
    reader.SetLenientText(true);
    // The header is a format version, then an offset stored as a fraction of a day; both reads are
    // checked together through Failed().
    AVersion = reader.ReadU16();
    AOffset = reader.ReadDouble();
    if (reader.Failed()) {
        AError = QStringLiteral("file too short for the header (%1 bytes)").arg(AData.size());
        return false;
    }
    if (AVersion != EPGFileVersion) {
        AError = QStringLiteral("unsupported format version %1 (expected %2)").arg(AVersion).arg(EPGFileVersion);
        return false;
    }
    // Channel blocks follow back to back until the data ends; any damaged block or record aborts
    // the whole parse, so no partial dump is printed.
    while (!reader.AtEnd()) {
        const qsizetype blockStart = reader.Pos();
        TChannelBlock block;
        block.ID = reader.ReadI64();
        // The count is compared with the bytes left, so with 100 bytes remaining a stored count of
        // 5000 is reported as damage instead of starting 5000 reads; a negative count becomes 0,
        // an empty block.
        const int32_t count = std::max<int32_t>(0, reader.ReadI32());
        if (reader.Failed() || count > reader.Remaining()) {
            AError = QStringLiteral("damaged channel block at byte %1 (event count %2)").arg(blockStart).arg(count);
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            const qsizetype recordStart = reader.Pos();
            // Each event is read with the block's channel ID and the file's version; the byte
            // offset taken before it goes into the message if the read fails.
            auto event = TEPGClass::CreateFromStream(reader, block.ID, AVersion);
            if (reader.Failed()) {
                AError = QStringLiteral("damaged event record %1 of channel %2 at byte %3")
                             .arg(i).arg(block.ID).arg(recordStart);
                return false;
            }
            block.Events.push_back(std::move(event));
        }
        ABlocks.push_back(std::move(block));
    }
    return true;
}

// Builds one event's JSON; the start is given both as text and as the raw stored value, and the
// duration in minutes.
QJsonObject EventJson(const TEPGClass &AEvent)
{
    QJsonObject o;
    o["eventId"] = static_cast<qint64>(AEvent.EventID());
    o["start"] = DateTimeText(AEvent.Time());
    o["startValue"] = AEvent.Time();
    o["minutes"] = AEvent.Duration() * 1440.0;
    o["title"] = AEvent.Title();
    o["event"] = AEvent.Event();
    o["description"] = AEvent.Description();
    o["picture"] = AEvent.Picture();
    o["content"] = AEvent.Content();
    o["pdc"] = static_cast<qint64>(AEvent.PDC());
    o["minimumAge"] = AEvent.MinimumAge();
    o["flags"] = AEvent.Flags();
    o["extRef"] = AEvent.ExtRef();
    o["rights"] = AEvent.Rights();
    o["recFileId"] = AEvent.RecFileId();
    o["gnId"] = AEvent.GnID();
    o["usageRights"] = AEvent.UsageRights();
    o["canRecord"] = AEvent.CanRecord();
    return o;
}

// Out-of-range indexes, including negative ones, print as "?" instead of reading past the list.
QString Name(const QStringList &ATexts, int AIndex)
{
    return AIndex >= 0 && AIndex < ATexts.size() ? ATexts[AIndex] : QStringLiteral("?");
}

// The comparer is looked up by its position in the list of comparers for the criterion's type and
// printed with the text at the same position; a comparer not in that list prints as "comparer" and
// its number.
QString ComparerText(const TCriteria &ACriteria)
{
    const auto textOf = [&](const std::vector<TCriteriaComparer> &AValues, const QStringList &ATexts) {
        for (size_t i = 0; i < AValues.size(); ++i)
            if (AValues[i] == ACriteria.Comparer)
                return ATexts[static_cast<int>(i)];
        return QStringLiteral("comparer %1").arg(int(ACriteria.Comparer));
    };
    switch (ACriteria._Type) {
    case ctTimeFrame:
        return textOf(ValueComparers(), TimeComparerTexts());
    case ctDuration:
        return textOf(ValueComparers(), DurationComparerTexts());
    case ctDate:
        return textOf(ValueComparers(), DateComparerTexts());
    case ctChannel:
        return textOf(ChannelComparers(), ChannelComparerTexts());
    default:
        return textOf(TextComparers(), TextComparerTexts());
    }
}

// A time of day stored as a fraction of a day, rounded to whole minutes: 0.75 gives 1080 minutes,
// shown as 18:00.
QString Clock(double AFraction)
{
    const int minutes = static_cast<int>(std::lround(AFraction * 1440.0));
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// One criterion as "type comparer value"; for "between" both bounds are shown joined by " und ",
// each in the type's own format.
QString CriteriaText(const TCriteria &C)
{
    const QString type = Name(CriteriaTypeTexts(), C._Type);
    const QString comparer = ComparerText(C);
    const auto bounds = [&](const std::function<QString(double)> &AFormat) {
        return C.Comparer == ccBetween ? AFormat(C.SearchFrom) + QStringLiteral(" und ") + AFormat(C.SearchTo)
                                       : AFormat(C.SearchFrom);
    };
    switch (C._Type) {
    case ctTimeFrame:
        return QStringLiteral("%1 %2 %3").arg(type, comparer, bounds(Clock));
    case ctDuration:
        return QStringLiteral("%1 %2 %3").arg(type, comparer,
            bounds([](double v) { return QString::number(v * 1440.0, 'g', 10) + QStringLiteral(" min"); }));
    case ctDate:
        return QStringLiteral("%1 %2 %3").arg(type, comparer,
            bounds([](double v) { return DateTimeText(v).left(10); }));
    case ctDayOfWeek: {
        QStringList days;
        // Bit d of SearchDays selects weekday text d, so a mask of 5 lists days 0 and 2 joined by
        // commas.
        for (int d = 0; d < 7; ++d)
            if (C.SearchDays & (1u << d))
                days << WeekdayTexts()[d];
        return QStringLiteral("%1 %2").arg(type, days.join(QLatin1Char(',')));
    }
    case ctChannel:
        return QStringLiteral("%1 %2 %3").arg(type, comparer).arg(C.SearchInt);
    case ctFTA:
    case ctPayTV:
        // Any nonzero SearchInt counts as yes.
        return QStringLiteral("%1 %2").arg(type, Name(YesNoTexts(), C.SearchInt == 0 ? 0 : 1));
    default:
        return QStringLiteral("%1 %2 \"%3\"").arg(type, comparer, C.SearchString);
    }
}

} // namespace

int InspectEpg(const QStringList &AArgs)
{
    const char *usage = "epg <epgbuffer.db> [--json]";
    QString fileName;
    bool json = false;
    // "--json" may stand anywhere; the first other argument not starting with "--" is the file,
    // and a second file name or any other option is wrong usage.
    for (const QString &arg : AArgs) {
        if (arg == QLatin1String("--json"))
            json = true;
        else if (fileName.isEmpty() && !arg.startsWith(QLatin1String("--")))
            fileName = arg;
        else
            return UsageError(usage);
    }
    if (fileName.isEmpty())
        return UsageError(usage);
    QByteArray data;
    if (!ReadWholeFile("epg", fileName, data))
        return 1;
    uint16_t version = 0;
    double offset = 0;
    std::vector<TChannelBlock> blocks;
    QString error;
    if (!ParseEpg(data, version, offset, blocks, error)) {
        Error("epg", QStringLiteral("%1: %2").arg(fileName, error));
        return 1;
    }
    // Totals for the header lines and JSON fields, counted before either format is written.
    size_t events = 0;
    for (const TChannelBlock &b : blocks)
        events += b.Events.size();

    QTextStream out(stdout);
    if (json) {
        QJsonArray channels;
        for (const TChannelBlock &b : blocks) {
            QJsonArray list;
            for (const auto &e : b.Events)
                list.append(EventJson(*e));
            QJsonObject channel;
            channel["id"] = static_cast<qint64>(b.ID);
            channel["events"] = list;
            channels.append(channel);
        }
        QJsonObject root;
        root["version"] = version;
        // The offset is written in minutes here too, like the text header.
        root["offsetMinutes"] = offset * 1440.0;
        root["channelCount"] = static_cast<qint64>(blocks.size());
        root["eventCount"] = static_cast<qint64>(events);
        root["channels"] = channels;
        out << QJsonDocument(root).toJson(QJsonDocument::Indented);
        return 0;
    }
    out << "version: " << version << "\n";
    out << "offset: " << Minutes(offset) << " min\n";
    out << "channels: " << blocks.size() << "\n";
    out << "events: " << events << "\n";
    // The column names must stay in the same order as the fields each event line writes below.
    out << "channel\teventid\tstart\tminutes\ttitle\tevent\tpdc\tcontent\tage\tflags\tcanrecord\tdescription\n";
    for (const TChannelBlock &b : blocks)
        for (const auto &e : b.Events)
            out << b.ID << '\t' << e->EventID() << '\t' << DateTimeText(e->Time()) << '\t' << Minutes(e->Duration())
                << '\t' << OneLine(e->Title()) << '\t' << OneLine(e->Event()) << '\t' << e->PDC() << '\t'
                << e->Content() << '\t' << e->MinimumAge() << '\t' << e->Flags() << '\t'
                << (e->CanRecord() ? "yes" : "no") << '\t' << OneLine(e->Description()) << "\n";
    return 0;
}

int InspectSmartEpg(const QStringList &AArgs)
{
    const char *usage = "smartepg <smartepg.db>";
    if (AArgs.size() != 1 || AArgs[0].startsWith(QLatin1String("--")))
        return UsageError(usage);
    QByteArray data;
    if (!ReadWholeFile("smartepg", AArgs[0], data))
        return 1;
    TByteReader header(data);
    // The header is checked on its own reader before the full load, so a file of another kind is
    // reported as such instead of being listed as zero searches.
    if (header.ReadString() != QLatin1String(SmartEPGHeader) || header.Failed()) {
        Error("smartepg", QStringLiteral("%1: not a smart-EPG file (no \"SmartEPG\" header)").arg(AArgs[0]));
        return 1;
    }
    TSearchList list;
    // LoadFromBytes keeps the searches read before any damage and returns false; those are still
    // printed, then the damage is reported and the exit code is 1.
    const bool complete = list.LoadFromBytes(data);
    QTextStream out(stdout);
    out << "searches: " << list.Count() << "\n";
    for (int i = 0; i < list.Count(); ++i) {
        const TCriteriaList *search = list[i];
        out << i << '\t' << OneLine(search->Title()) << "\t(" << search->Count() << " criteria)\n";
        for (int k = 0; k < search->Count(); ++k)
            out << "\t" << OneLine(CriteriaText(*search->GetItem(k))) << "\n";
    }
    // Flushes the listing to stdout before the error message goes to stderr.
    out.flush();
    if (!complete) {
        Error("smartepg", QStringLiteral("%1: damaged after search %2; the rest is unreadable")
                              .arg(AArgs[0]).arg(list.Count()));
        return 1;
    }
    return 0;
}

/*
 * Generates a deterministic demo programme guide. A hash seeded from the channel id and the date
 * drives the choice of every duration, title, subtitle, description and recording flag, so the
 * same channel and day always produce the same shows. DemoDay fills the day in two segments split
 * at 20:15. FindDemoShow locates a show by regenerating its day, and DemoGuideXml writes one
 * channel's days as XML with escaped text and local ISO times carrying the UTC offset.
 */
#include "DemoGuide.h"

#include <QTimeZone>
#include <cstdio>

namespace {

// A stateless scramble of a 64-bit value using add, xor-shift and multiply steps; equal inputs
// always give equal outputs, so the guide is the same in every run and process.
uint64_t Mix(uint64_t AValue)
{
    AValue += 0x9E3779B97F4A7C15ull;
    AValue = (AValue ^ (AValue >> 30)) * 0xBF58476D1CE4E5B9ull;
    AValue = (AValue ^ (AValue >> 27)) * 0x94D049BB133111EBull;
    return AValue ^ (AValue >> 31);
}

struct TGenreTable {
    const char *Genre;
    std::vector<const char *> Titles;
    std::vector<int> Durations;   // minutes; the mix sets about 35 programmes a day
};

// Built once, on first use.
const std::vector<TGenreTable> &Genres()
{
    static const std::vector<TGenreTable> table = {
        {"Nachrichten", {"Nachrichten", "Wirtschaft kompakt", "Das Wetter", "Thema des Tages", "Presseclub", "Weltspiegel", "Report am Abend", "Börse aktuell"}, {15, 15, 20, 30, 30, 45, 60}},
        {"Sport", {"Fußball: 2. Liga", "Handball live", "Darts-WM", "Tennis: Turnier in Halle", "Sportclub", "Basketball: BBL", "Radsport", "Boxen"}, {30, 45, 60, 90, 105, 120, 20}},
        {"Film", {"Der Schatz im Silbersee", "Nachtzug nach Lissabon", "Das Boot", "Lola rennt", "Die Welle", "Good Bye, Lenin!", "Im Westen nichts Neues", "Der Himmel über Berlin"}, {90, 105, 120, 30, 45, 20, 15}},
        {"Kinder", {"Die Sendung mit der Maus", "Löwenzahn", "Wissen macht Ah!", "Pettersson und Findus", "Biene Maja", "Checker Tobi", "Sandmännchen", "Die Pfefferkörner"}, {15, 20, 25, 25, 30, 45, 60}},
        {"Doku", {"Terra X", "Expeditionen ins Tierreich", "Abenteuer Wildnis", "Geheimnisvolle Orte", "Die Alpen von oben", "Mythos Ostsee", "Planet Wissen", "Zeitreise"}, {20, 30, 45, 45, 50, 60, 90}},
        {"Musik", {"Hitparade", "Konzert am Abend", "Chartshow", "Unplugged", "Musikvideos", "Festivalsommer", "Schlagerbühne", "Jazz Nights"}, {15, 30, 30, 45, 60, 60, 90}},
        {"Serie", {"Der Alte", "SOKO Leipzig", "Rote Rosen", "In aller Freundschaft", "Großstadtrevier", "Die Rosenheim-Cops", "Notruf Hafenkante", "Hubert ohne Staller"}, {20, 25, 45, 45, 50, 60, 30}},
        {"Regional", {"Landesschau", "Hallo Niedersachsen", "Abendschau", "Lokalzeit", "Hessenschau", "Buten un binnen", "Brisant regional", "Unser Land"}, {15, 20, 30, 30, 45, 60, 25}},
        {"Shopping", {"Schmuckwelt", "Küchenzauber", "Beauty-Stunde", "Technik-Tipps", "Mode am Morgen", "Gartenzeit", "Wohnideen", "Angebot des Tages"}, {30, 45, 60, 60, 90, 20, 15}},
        {"Religion", {"Wort zum Tag", "Gottesdienst", "Andacht", "Orgelmusik", "Glaubensfragen", "Pilgerwege", "Lebenslinien", "Kirche heute"}, {15, 20, 30, 45, 60, 25, 50}},
        {"Lifestyle", {"Zuhause im Glück", "Die Kochprofis", "Shopping Queen", "Gartenträume", "Einfach genial", "Mein Traumhaus", "Das perfekte Dinner", "Reisefieber"}, {20, 30, 45, 45, 60, 25, 90}},
        {"International", {"World News", "Euronews", "Global Report", "Asia Today", "Focus Europe", "Africa Live", "Americas Now", "Culture Club"}, {15, 20, 30, 30, 45, 60, 25}},
        {"Vollprogramm", {"Tagesschau", "Tatort", "Rizzoli & Isles", "Wer weiß denn sowas?", "Quizduell", "Die Küchenschlacht", "Brisant", "Sturm der Liebe", "Markus Lanz", "Hart aber fair"}, {15, 20, 25, 30, 45, 50, 60, 90}},
    };
    return table;
}

const TGenreTable &GenreOf(const QString &AGenre)
{
    for (const TGenreTable &g : Genres())
        if (AGenre == QLatin1String(g.Genre))
            return g;
    // An unknown genre falls back to the last table entry.
    return Genres().back();
}

const char *const GSentences[] = {
    "Eine Geschichte über Freundschaft, Mut und die Frage, was im Leben wirklich zählt.",
    "Die Reportage begleitet Menschen, die ihren Alltag mit viel Einfallsreichtum meistern.",
    "Ein überraschender Fund stellt die Ermittler vor ein Rätsel, das weit in die Vergangenheit reicht.",
    "Experten erklären die Hintergründe und zeigen, welche Folgen die Entwicklung für uns alle hat.",
    "Spektakuläre Bilder aus der Luft zeigen Landschaften, wie man sie selten gesehen hat.",
    "Im Studio diskutieren Gäste aus Politik, Wirtschaft und Gesellschaft über ein Thema, das bewegt.",
    "Als ein alter Bekannter plötzlich vor der Tür steht, gerät das ruhige Leben der Familie aus den Fugen.",
    "Die Mannschaften kämpfen um wichtige Punkte im Rennen um die vorderen Plätze.",
    "Mit einfachen Versuchen wird erklärt, wie die Dinge um uns herum funktionieren.",
    "Zwischen Tradition und Moderne suchen die Bewohner der Region ihren eigenen Weg.",
    "Ein Blick hinter die Kulissen zeigt, wie viel Arbeit in jedem Detail steckt.",
    "Neue Erkenntnisse der Forschung werfen ein anderes Licht auf eine bekannte Geschichte.",
    "Die Kommissare stoßen bei ihren Ermittlungen auf eine Mauer des Schweigens.",
    "Live-Musik, Gespräche und Überraschungen sorgen für einen abwechslungsreichen Abend.",
    "Der Film erzählt mit leisen Tönen von Verlust, Hoffnung und einem Neuanfang.",
    "Aktuelle Meldungen aus dem In- und Ausland, dazu Sport und das Wetter.",
};

// The low bits choose the first sentence and bits from 8 upward choose the second; for example,
// 0x0305 gives sentences 5 and 3, and a repeated choice yields only one sentence.
QString Describe(uint64_t AHash)
{
    const int n = static_cast<int>(sizeof(GSentences) / sizeof(GSentences[0]));
    const int a = static_cast<int>(AHash % n);
    const int b = static_cast<int>((AHash >> 8) % n);
    QString text = QString::fromUtf8(GSentences[a]);
    if (b != a)
        text += QLatin1Char(' ') + QString::fromUtf8(GSentences[b]);
    return text;
}

// Escapes the UTF-8 bytes; multi-byte sequences never contain these ASCII values, so they pass
// through unchanged.
void AppendEscaped(QByteArray &AOut, const QString &AText)
{
    const QByteArray utf8 = AText.toUtf8();
    for (char c : utf8) {
        switch (c) {
        case '&': AOut += "&amp;"; break;
        case '<': AOut += "&lt;"; break;
        case '>': AOut += "&gt;"; break;
        case '"': AOut += "&quot;"; break;
        default: AOut += c; break;
        }
    }
}

// Fills [AFrom, ATo) minutes of the day with programmes.
void FillSegment(const TDemoChannel &AChannel, QDate ADate, int AFrom, int ATo, std::vector<TDemoShow> &AShows,
                 uint64_t &AHash)
{
    const TGenreTable &genre = GenreOf(AChannel.Genre);
    // Each day owns a block of 128 serials, and a show's serial is that base plus its index in
    // AShows, counted across both segments of the day.
    const int64_t dayBase = ADate.toJulianDay() * 128;
    int minute = AFrom;
    while (minute < ATo) {
        AHash = Mix(AHash);
        int duration = genre.Durations[AHash % genre.Durations.size()];
        const int left = ATo - minute;
        // With 50 minutes left and a 45-minute pick, only 5 would remain, so the show takes all
        // 50; a pick longer than what is left is also cut to the segment end.
        if (left - duration < 10)
            duration = left;  // no stub of a few minutes before the segment end
        TDemoShow show;
        show.Channel = AChannel.Id;
        show.Serial = dayBase + static_cast<int64_t>(AShows.size());
        show.Start = QDateTime(ADate, QTime(minute / 60, minute % 60));
        const int endMinute = minute + duration;
        // An end at minute 1440 becomes midnight of the next day, because QTime cannot hold 24:00.
        show.End = endMinute >= 1440 ? QDateTime(ADate.addDays(1), QTime(0, 0))
                                     : QDateTime(ADate, QTime(endMinute / 60, endMinute % 60));
        // Separate bit ranges of the same hash choose the title, episode, subtitle style,
        // description and recording flag: the subtitle reads "Folge n" in one case out of three,
        // and three of four residues mark a show recordable.
        show.Title = QString::fromUtf8(genre.Titles[(AHash >> 12) % genre.Titles.size()]);
        const int episode = static_cast<int>((AHash >> 20) % 240) + 1;
        show.Subtitle = (AHash >> 28) % 3 == 0 ? QStringLiteral("Folge %1").arg(episode)
                                               : QString::fromUtf8(genre.Genre);
        show.Description = Describe(AHash >> 32);
        show.Recordable = (AHash >> 40) % 4 != 0;
        AShows.push_back(std::move(show));
        minute = endMinute;
    }
}

} // namespace

QString TDemoShow::ExtRef() const
{
    return QStringLiteral("%1-1").arg(Serial);
}

QString TDemoShow::UsageRights() const
{
    return Recordable ? QStringLiteral("1100001000000000") : QStringLiteral("1100000000000000");
}

QString TDemoShow::GnId() const
{
    // A 12-digit zero-padded number prefixed with "EP", derived from the channel and serial, so it
    // stays stable for each show.
    return QStringLiteral("EP%1").arg(Mix(static_cast<uint64_t>(Channel * 7919 + Serial)) % 1000000000000ull, 12, 10,
                                      QLatin1Char('0'));
}

QString TDemoShow::RecFileId() const
{
    return QStringLiteral("rf%1_%2").arg(Channel).arg(Serial);
}

QString TDemoShow::PicturePath() const
{
    return QStringLiteral("/pictures/%1/%2.png").arg(Channel).arg(Serial);
}

std::vector<TDemoShow> DemoDay(const TDemoChannel &AChannel, QDate ADate)
{
    std::vector<TDemoShow> shows;
    shows.reserve(48);
    // The seed combines the channel id and the Julian day, and the hash then carries on through
    // both segments.
    uint64_t hash = Mix(static_cast<uint64_t>(AChannel.Id) * 0x100000001B3ull + static_cast<uint64_t>(ADate.toJulianDay()));
    // The evening programme starts at 20:15 as on the real channels.
    FillSegment(AChannel, ADate, 0, 20 * 60 + 15, shows, hash);
    FillSegment(AChannel, ADate, 20 * 60 + 15, 24 * 60, shows, hash);
    return shows;
}

// The UTC start is converted to a local date, and that day is regenerated; only an exact start
// time matches, so a time that falls inside a show returns false.
bool FindDemoShow(int64_t AChannel, int64_t AUtcStartMs, TDemoShow &AShow)
{
    const TDemoChannel *channel = FindDemoChannel(AChannel);
    if (!channel)
        return false;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(AUtcStartMs, Qt::LocalTime);
    for (const TDemoShow &s : DemoDay(*channel, local.date())) {
        if (s.Start.toMSecsSinceEpoch() == AUtcStartMs) {
            AShow = s;
            return true;
        }
    }
    return false;
}

// offsetFromUtc is in seconds and is turned into minutes, so 60 minutes prints "+01:00" and -90
// prints "-01:30".
QByteArray IsoLocal(const QDateTime &ALocal)
{
    const QDate d = ALocal.date();
    const QTime t = ALocal.time();
    const int offset = ALocal.offsetFromUtc() / 60;
    const int a = offset < 0 ? -offset : offset;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second(), offset < 0 ? '-' : '+', a / 60, a % 60);
    return QByteArray(buf);
}

QByteArray DemoGuideXml(const QString &ABase, int64_t AChannel, QDate AFirst, int ADays, bool AWithRights)
{
    QByteArray out;
    const TDemoChannel *channel = FindDemoChannel(AChannel);
    // Reserves space for about 36 shows of roughly 620 bytes each per day.
    out.reserve(channel ? ADays * 36 * 620 + 256 : 128);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<uepg version=\"2.1\">\n";
    // An unknown channel produces an empty uepg document instead of an error.
    if (!channel) {
        out += "</uepg>\n";
        return out;
    }
    const QByteArray base = ABase.toUtf8();
    out += "<channel id=\"" + QByteArray::number(channel->Id) + "\" name=\"";
    AppendEscaped(out, channel->Name);
    out += "\" timeshift=\"" + QByteArray(channel->Replay ? "true" : "false") + "\">\n";
    for (int day = 0; day < ADays; ++day) {
        for (const TDemoShow &s : DemoDay(*channel, AFirst.addDays(day))) {
            out += "<show ext_ref=\"" + s.ExtRef().toLatin1() + "\"";
            // The usage rights and recFileId attributes are written only when AWithRights is set.
            if (AWithRights)
                out += " usage-rights=\"" + s.UsageRights().toLatin1() + "\" recFileId=\"" + s.RecFileId().toLatin1() + "\"";
            out += " gnId=\"" + s.GnId().toLatin1() + "\">";
            out += "<title>";
            AppendEscaped(out, s.Title);
            out += "</title><short-description>";
            AppendEscaped(out, s.Subtitle);
            out += "</short-description><description>";
            AppendEscaped(out, s.Description);
            out += "</description><imageurl>" + base + s.PicturePath().toLatin1() + "</imageurl>";
            out += "<start>" + IsoLocal(s.Start) + "</start><end>" + IsoLocal(s.End) + "</end></show>\n";
        }
    }
    out += "</channel>\n</uepg>\n";
    return out;
}

/*
 * Holds the demo channel line-up as a fixed table and serves it both as channel records and as a
 * JSON document. On the first call of DemoChannels, Build turns each table row into a
 * TDemoChannel, numbering positions in row order, and the result is cached for the rest of the
 * run. Every other function reads that cached vector: FindDemoChannel looks a channel up by id,
 * the URL helpers put a base address in front of the patterns from DemoLineup.h, and
 * DemoLineupObject groups the channels by package in GPackages order. DemoLineupJson then
 * serializes that object compactly, and nothing changes the vector after it is built, so the
 * references and pointers handed out stay valid.
 */
#include "DemoLineup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// One line-up row in plain C types, so the whole table can be a constant array that Build copies
// into TDemoChannel records.
struct TRow {
    // Channel id as emitted in "cid" and in the stream and logo URLs, not the line-up position.
    int64_t Id;
    // UTF-8 text, since names such as "BR Fernsehen Süd HD" carry umlauts; Build decodes it with
    // fromUtf8.
    const char *Name;
    // Must equal one of the GPackages ids, because DemoLineupObject only emits channels whose
    // package it iterates over; a row with any other package would still be found by
    // FindDemoChannel but would be missing from the JSON line-up.
    const char *Package;
    // Plain ASCII text, decoded as Latin-1 by Build.
    const char *Genre;
    // Copied straight to the channel and emitted as the "replay" flag of the JSON line-up.
    bool Replay;
    // When set, DemoLineupObject adds a "licenseUrl" to the channel's JSON entry; unencrypted
    // channels get no such key at all.
    bool Encrypted;
    // Copied to TDemoChannel.HD, but not written into the JSON line-up built here.
    bool HD;
};

// In line-up order: the position is the row number from 1. The ids follow the
// operator's numbering, so that the region ordering of the client finds its
// well-known channels and every federal state's regional programme.
const TRow GRows[] = {
    {27, "Das Erste HD", "basis", "Vollprogramm", true, false, true},
    {28, "ZDF HD", "basis", "Vollprogramm", true, false, true},
    {85, "RTL", "basis", "Vollprogramm", true, false, false},
    {95, "RTL HD", "hd", "Vollprogramm", true, true, true},
    {80, "SAT.1", "basis", "Vollprogramm", true, false, false},
    {89, "SAT.1 HD", "hd", "Vollprogramm", true, true, true},
    {86, "ProSieben", "basis", "Vollprogramm", true, false, false},
    {98, "ProSieben HD", "hd", "Vollprogramm", true, true, true},
    {81, "VOX", "basis", "Vollprogramm", true, false, false},
    {90, "VOX HD", "hd", "Vollprogramm", true, true, true},
    {82, "kabel eins", "basis", "Vollprogramm", true, false, false},
    {91, "kabel eins HD", "hd", "Vollprogramm", true, true, true},
    {32, "3sat HD", "basis", "Vollprogramm", true, false, true},
    {88, "RTLZWEI", "basis", "Vollprogramm", true, false, false},
    {96, "RTLZWEI HD", "hd", "Vollprogramm", true, true, true},
    {233, "sixx", "basis", "Serie", true, false, false},
    {201, "sixx HD", "hd", "Serie", true, true, true},
    {227, "NITRO", "basis", "Serie", true, false, false},
    {93, "NITRO HD", "hd", "Serie", true, true, true},
    {21, "SUPER RTL", "basis", "Kinder", true, false, false},
    {99, "SUPER RTL HD", "hd", "Kinder", true, true, true},
    {33, "arte HD", "basis", "Doku", true, false, true},
    {25, "Tele 5", "basis", "Film", true, false, false},
    {97, "Tele 5 HD", "hd", "Film", true, true, true},
    {30, "ZDFneo HD", "basis", "Serie", true, false, true},
    {29, "ZDFinfo HD", "basis", "Doku", true, false, true},
    {202, "ServusTV HD Deutschland", "basis", "Vollprogramm", true, false, true},
    {11, "phoenix HD", "basis", "Nachrichten", true, false, true},
    {6, "KiKA HD", "basis", "Kinder", true, false, true},
    {239, "ONE HD", "basis", "Serie", true, false, true},
    {17, "n-tv", "basis", "Nachrichten", true, false, false},
    {92, "n-tv HD", "hd", "Nachrichten", true, true, true},
    {87, "WELT", "basis", "Nachrichten", true, false, false},
    {39, "DMAX", "basis", "Doku", true, false, false},
    {211, "DMAX HD", "hd", "Doku", true, true, true},
    {43, "SPORT1", "basis", "Sport", true, false, false},
    {203, "SPORT1 HD", "hd", "Sport", true, true, true},
    {13, "Eurosport 1", "basis", "Sport", false, false, false},
    {205, "Eurosport 1 HD", "hd", "Sport", false, true, true},
    {83, "ProSieben MAXX", "basis", "Film", true, false, false},
    {219, "ProSieben MAXX HD", "hd", "Film", true, true, true},
    {38, "SAT.1 Gold", "basis", "Serie", true, false, false},
    {216, "SAT.1 Gold HD", "hd", "Serie", true, true, true},
    {84, "kabel eins Doku", "basis", "Doku", true, false, false},
    {94, "kabel eins Doku HD", "hd", "Doku", true, true, true},
    {31, "ARD alpha HD", "basis", "Doku", true, false, true},
    {210, "Welt der Wunder TV", "basis", "Doku", false, false, false},
    {40, "tagesschau24 HD", "basis", "Nachrichten", true, false, true},
    {15, "Comedy Central", "basis", "Serie", true, false, false},
    {204, "Comedy Central HD", "hd", "Serie", true, true, true},
    {41, "TLC", "basis", "Lifestyle", true, false, false},
    {207, "TLC HD", "hd", "Lifestyle", true, true, true},
    {8, "Bibel TV", "basis", "Religion", false, false, false},
    {10, "DELUXE MUSIC", "basis", "Musik", false, false, false},
    {23, "RTLup", "basis", "Serie", true, false, false},
    {209, "RTLup HD", "hd", "Serie", true, true, true},
    {22, "Disney Channel", "basis", "Kinder", true, false, false},
    {208, "Nickelodeon", "basis", "Kinder", true, false, false},
    {217, "MTV", "basis", "Musik", false, false, false},
    {42, "Toggo plus", "basis", "Kinder", true, false, false},
    {407, "Toggo plus HD", "hd", "Kinder", true, true, true},
    {44, "HGTV", "basis", "Lifestyle", true, false, false},
    {206, "HGTV HD", "hd", "Lifestyle", true, true, true},
    {18, "QVC", "basis", "Shopping", false, false, false},
    {9, "HSE", "basis", "Shopping", false, false, false},
    {12, "1-2-3.tv", "basis", "Shopping", false, false, false},
    {467, "sonnenklar.TV", "basis", "Shopping", false, false, false},
    {231, "Channel21", "basis", "Shopping", false, false, false},
    {439, "Juwelo", "basis", "Shopping", false, false, false},
    {464, "QVC Style", "basis", "Shopping", false, false, false},
    {1, "BR Fernsehen Süd HD", "regional", "Regional", true, false, true},
    {66, "BR Fernsehen Nord HD", "regional", "Regional", true, false, true},
    {218, "MDR Sachsen HD", "regional", "Regional", true, false, true},
    {69, "MDR Sachsen-Anhalt HD", "regional", "Regional", true, false, true},
    {442, "MDR Thüringen HD", "regional", "Regional", true, false, true},
    {2, "NDR Niedersachsen HD", "regional", "Regional", true, false, true},
    {3, "NDR Mecklenburg-Vorpommern HD", "regional", "Regional", true, false, true},
    {4, "NDR Hamburg HD", "regional", "Regional", true, false, true},
    {5, "NDR Schleswig-Holstein HD", "regional", "Regional", true, false, true},
    {444, "Radio Bremen TV HD", "regional", "Regional", true, false, true},
    {437, "rbb Berlin HD", "regional", "Regional", true, false, true},
    {438, "rbb Brandenburg HD", "regional", "Regional", true, false, true},
    {443, "SR Fernsehen HD", "regional", "Regional", true, false, true},
    {65, "SWR BW HD", "regional", "Regional", true, false, true},
    {441, "SWR RP HD", "regional", "Regional", true, false, true},
    {67, "hr-fernsehen HD", "regional", "Regional", true, false, true},
    {64, "WDR HD Köln", "regional", "Regional", true, false, true},
    {73, "QVC Zwei", "basis", "Shopping", false, false, false},
    {222, "HSE Extra", "basis", "Shopping", false, false, false},
    {74, "Genius plus", "basis", "Shopping", false, false, false},
    {75, "Astro TV", "basis", "Lifestyle", false, false, false},
    {401, "Kabel eins Classics", "plus", "Film", true, true, false},
    {7, "Sky Sport News", "basis", "Sport", false, false, false},
    {76, "Sport Digital", "basis", "Sport", false, false, false},
    {402, "Romance TV", "plus", "Film", true, true, false},
    {403, "Heimatkanal", "plus", "Film", true, true, false},
    {77, "Anixe HD Serie", "basis", "Serie", false, false, true},
    {404, "Silverline", "plus", "Film", true, true, false},
    {421, "Crime + Investigation", "plus", "Doku", true, true, false},
    {418, "Spiegel Geschichte", "plus", "Doku", true, true, false},
    {245, "Spiegel TV Wissen", "plus", "Doku", true, true, false},
    {50, "WDR Aachen", "regional", "Regional", true, false, false},
    {70, "WDR Bielefeld", "regional", "Regional", true, false, false},
    {71, "WDR Bonn", "regional", "Regional", true, false, false},
    {56, "WDR Dortmund", "regional", "Regional", true, false, false},
    {57, "WDR Duisburg", "regional", "Regional", true, false, false},
    {58, "WDR Düsseldorf", "regional", "Regional", true, false, false},
    {53, "WDR Essen", "regional", "Regional", true, false, false},
    {54, "WDR Münster", "regional", "Regional", true, false, false},
    {55, "WDR Siegen", "regional", "Regional", true, false, false},
    {59, "WDR Wuppertal", "regional", "Regional", true, false, false},
    {60, "SWR Fernsehen Mainz", "regional", "Regional", true, false, false},
    {61, "NDR Fernsehen Oldenburg", "regional", "Regional", true, false, false},
    {62, "BR Fernsehen Franken", "regional", "Regional", true, false, false},
    {63, "MDR Fernsehen Leipzig", "regional", "Regional", true, false, false},
    {72, "Euronews Deutsch", "basis", "Nachrichten", false, false, false},
    {78, "Bloomberg TV", "international", "Nachrichten", false, false, false},
    {79, "CNBC Europe", "international", "Nachrichten", false, false, false},
    {212, "Kinowelt TV", "plus", "Film", true, true, false},
    {214, "AXN Black", "plus", "Serie", true, true, false},
    {215, "AXN White", "plus", "Serie", true, true, false},
    {229, "Warner TV Serie", "plus", "Serie", true, true, false},
    {230, "Warner TV Film", "plus", "Film", true, true, false},
    {232, "Warner TV Comedy", "plus", "Serie", true, true, false},
    {235, "Universal TV", "plus", "Serie", true, true, false},
    {236, "13th Street", "plus", "Serie", true, true, false},
    {238, "SYFY", "plus", "Serie", true, true, false},
    {240, "Sony Channel", "plus", "Serie", true, true, false},
    {244, "E! Entertainment", "plus", "Lifestyle", true, true, false},
    {246, "Cartoon Network", "plus", "Kinder", true, true, false},
    {408, "Boomerang", "plus", "Kinder", true, true, false},
    {409, "Nick Jr.", "plus", "Kinder", true, true, false},
    {410, "Junior", "plus", "Kinder", true, true, false},
    {411, "Baby TV", "plus", "Kinder", true, true, false},
    {412, "Disney Junior", "plus", "Kinder", true, true, false},
    {413, "National Geographic", "plus", "Doku", true, true, false},
    {414, "Nat Geo Wild", "plus", "Doku", true, true, false},
    {415, "History Channel", "plus", "Doku", true, true, false},
    {416, "Discovery Channel", "plus", "Doku", true, true, false},
    {417, "Animal Planet", "plus", "Doku", true, true, false},
    {419, "Planet", "plus", "Doku", true, true, false},
    {423, "Motorvision TV", "plus", "Sport", true, true, false},
    {426, "Auto Motor und Sport", "plus", "Lifestyle", true, true, false},
    {427, "Fix & Foxi", "plus", "Kinder", true, true, false},
    {428, "Kinder TV", "plus", "Kinder", true, true, false},
    {429, "Jukebox", "plus", "Musik", false, true, false},
    {431, "Schlager Deluxe", "basis", "Musik", false, false, false},
    {434, "Folx TV", "basis", "Musik", false, false, false},
    {436, "Auto Motor und Sport HD", "hd", "Lifestyle", true, true, true},
    {440, "Melodie TV", "basis", "Musik", false, false, false},
    {445, "münchen.tv", "lokal", "Regional", false, false, false},
    {446, "Hamburg 1", "lokal", "Regional", false, false, false},
    {447, "TV Berlin", "lokal", "Regional", false, false, false},
    {448, "Sachsen Fernsehen", "lokal", "Regional", false, false, false},
    {450, "rheinmain tv", "lokal", "Regional", false, false, false},
    {451, "Franken Fernsehen", "lokal", "Regional", false, false, false},
    {452, "center.tv Köln", "lokal", "Regional", false, false, false},
    {453, "L-TV", "lokal", "Regional", false, false, false},
    {454, "RNF", "lokal", "Regional", false, false, false},
    {455, "Regio TV", "lokal", "Regional", false, false, false},
    {456, "TV Oberfranken", "lokal", "Regional", false, false, false},
    {457, "allgäu.tv", "lokal", "Regional", false, false, false},
    {458, "a.tv Augsburg", "lokal", "Regional", false, false, false},
    {459, "Baden TV", "lokal", "Regional", false, false, false},
    {462, "Dresden Fernsehen", "lokal", "Regional", false, false, false},
    {463, "Leipzig Fernsehen", "lokal", "Regional", false, false, false},
    {465, "Oberpfalz TV", "lokal", "Regional", false, false, false},
    {468, "TVA Ostbayern", "lokal", "Regional", false, false, false},
    {469, "intv", "lokal", "Regional", false, false, false},
    {470, "tv.ingolstadt", "lokal", "Regional", false, false, false},
    {471, "Niederbayern TV", "lokal", "Regional", false, false, false},
    {472, "Regio TV Schwaben", "lokal", "Regional", false, false, false},
    {473, "Mainfranken TV", "lokal", "Regional", false, false, false},
    {474, "Sat.1 Bayern", "lokal", "Regional", false, false, false},
    {476, "Sat.1 NRW", "lokal", "Regional", false, false, false},
    {477, "RTL Nord", "lokal", "Regional", false, false, false},
    {478, "RTL Hessen", "lokal", "Regional", false, false, false},
    {479, "Tide TV", "lokal", "Regional", false, false, false},
    {481, "Alex Berlin", "lokal", "Regional", false, false, false},
    {500, "BBC World News", "international", "Nachrichten", false, false, false},
    {501, "CNN International", "international", "Nachrichten", false, false, false},
    {502, "France 24 English", "international", "Nachrichten", false, false, false},
    {503, "Al Jazeera English", "international", "Nachrichten", false, false, false},
    {504, "TV5 Monde Europe", "international", "International", false, false, false},
    {505, "DW English", "international", "Nachrichten", false, false, false},
    {506, "NHK World Japan", "international", "International", false, false, false},
    {507, "Arirang", "international", "International", false, false, false},
    {508, "CGTN", "international", "Nachrichten", false, false, false},
    {509, "TRT Türk", "international", "International", false, true, false},
    {510, "Rai Uno", "international", "International", false, true, false},
    {511, "TVE Internacional", "international", "International", false, false, false},
    {512, "RTP Internacional", "international", "International", false, false, false},
    {513, "ERT World", "international", "International", false, false, false},
    {514, "Polonia 1", "international", "International", false, true, false},
    {515, "HRT Int", "international", "International", false, false, false},
    {516, "RTS Sat", "international", "International", false, false, false},
    {517, "TV Polonia", "international", "International", false, true, false},
    {518, "Kanal D Avrupa", "international", "International", false, true, false},
    {519, "Show Türk", "international", "International", false, true, false},
    {520, "Euronews English", "international", "Nachrichten", false, false, false},
    {521, "Sky News International", "international", "Nachrichten", false, false, false},
    {522, "France 24 Français", "international", "Nachrichten", false, false, false},
    {523, "ORF 2 Europe", "international", "Vollprogramm", false, false, false},
    {524, "SRF info", "international", "Nachrichten", false, false, false},
    {525, "3+", "international", "Vollprogramm", false, true, false},
    {526, "ATV", "international", "Vollprogramm", false, true, false},
    {527, "Puls 4", "international", "Vollprogramm", false, true, false},
    {528, "Mediaset Italia", "international", "International", false, true, false},
    {529, "Al Jazeera Arabic", "international", "International", false, false, false},
    {530, "Sky Cinema Premiere", "plus", "Film", true, true, false},
    {531, "Sky Cinema Action", "plus", "Film", true, true, false},
    {532, "Sky Cinema Family", "plus", "Film", true, true, false},
    {533, "Sky Cinema Classics", "plus", "Film", true, true, false},
    {534, "Sky Atlantic", "plus", "Serie", true, true, false},
    {535, "Sky One", "plus", "Serie", true, true, false},
    {536, "Sky Crime", "plus", "Serie", true, true, false},
    {537, "Sky Documentaries", "plus", "Doku", true, true, false},
    {538, "Sky Nature", "plus", "Doku", true, true, false},
    {539, "Sky Comedy", "plus", "Serie", true, true, false},
    {540, "Sky Sport Bundesliga", "sport", "Sport", false, true, true},
    {541, "Sky Sport Top Event", "sport", "Sport", false, true, true},
    {542, "Sky Sport Premier League", "sport", "Sport", false, true, true},
    {543, "Sky Sport Tennis", "sport", "Sport", false, true, true},
    {544, "Sky Sport Golf", "sport", "Sport", false, true, true},
    {545, "Sky Sport F1", "sport", "Sport", false, true, true},
    {546, "Eurosport 2 HD Xtra", "sport", "Sport", false, true, true},
    {547, "DAZN 1", "sport", "Sport", false, true, true},
    {548, "DAZN 2", "sport", "Sport", false, true, true},
    {549, "Sportdigital Fussball HD", "sport", "Sport", false, true, true},
    {550, "Magenta Sport", "sport", "Sport", false, true, true},
    {551, "Motorvision+", "sport", "Sport", false, true, true},
    {552, "Edge Sport", "sport", "Sport", false, true, true},
    {553, "Fight Sports", "sport", "Sport", false, true, true},
    {554, "Auto Motor Sport Channel", "sport", "Sport", false, true, true},
    {555, "eSports1", "sport", "Sport", false, true, true},
    {556, "Sport1+ HD", "sport", "Sport", false, true, true},
    {557, "Trace Sport Stars", "sport", "Sport", false, true, true},
    {560, "ZDF Sport Extra", "basis", "Sport", true, false, true},
    {561, "Das Erste Event", "basis", "Vollprogramm", true, false, true},
    {562, "KiKA Event", "basis", "Kinder", true, false, true},
    {563, "ARD Plus", "plus", "Vollprogramm", true, true, false},
    {564, "ZDF Select", "plus", "Vollprogramm", true, true, false},
    {565, "Servus Wissen", "basis", "Doku", false, false, false},
    {566, "Terra Mater", "basis", "Doku", false, false, false},
    {567, "Marco Polo TV", "basis", "Lifestyle", false, false, false},
    {568, "Travel XP", "basis", "Lifestyle", false, false, false},
    {569, "Fashion TV", "basis", "Lifestyle", false, false, false},
    {570, "Gusto TV", "basis", "Lifestyle", false, false, false},
    {571, "Lust auf Kochen", "basis", "Lifestyle", false, false, false},
    {572, "Heimatkino", "basis", "Film", false, false, false},
    {573, "Filmgold", "basis", "Film", false, false, false},
    {574, "Xplore", "basis", "Doku", false, false, false},
    {575, "K-TV", "basis", "Religion", false, false, false},
    {576, "EWTN", "basis", "Religion", false, false, false},
    {577, "Hope TV", "basis", "Religion", false, false, false},
    {578, "Die Neue Zeit TV", "basis", "Religion", false, false, false},
    {579, "Kanal Schule", "basis", "Doku", false, false, false},
    {580, "Stingray Classica", "plus", "Musik", false, true, false},
    {581, "Stingray iConcerts", "plus", "Musik", false, true, false},
    {582, "Mezzo", "plus", "Musik", false, true, false},
    {583, "MTV 80s", "plus", "Musik", false, true, false},
    {584, "MTV Live HD", "plus", "Musik", false, true, true},
    {585, "VH1 Classic", "plus", "Musik", false, true, false},
    {586, "Clubland TV", "plus", "Musik", false, true, false},
    {587, "Nicktoons", "plus", "Kinder", true, true, false},
    {588, "Boomerang Classics", "plus", "Kinder", true, true, false},
    {589, "Duck TV", "plus", "Kinder", true, true, false},
};

// Sets both which packages exist and their order in the JSON line-up, so packages appear as basis,
// hd, regional, lokal, plus, sport, international, whatever order a caller requests them in.
const char *const GPackages[] = {"basis", "hd", "regional", "lokal", "plus", "sport", "international"};

// Turns every GRows row into a channel record, keeping table order.
std::vector<TDemoChannel> Build()
{
    std::vector<TDemoChannel> list;
    // Pre-incremented before use, so the first row gets position 1, the second 2, and so on; the
    // positions are therefore contiguous and follow the table order.
    int position = 0;
    for (const TRow &r : GRows) {
        TDemoChannel c;
        c.Id = r.Id;
        // Only the name is decoded as UTF-8; package and genre are ASCII, so Latin-1 decoding
        // gives the same text for them.
        c.Name = QString::fromUtf8(r.Name);
        c.Position = ++position;
        c.Package = QString::fromLatin1(r.Package);
        c.Genre = QString::fromLatin1(r.Genre);
        c.Replay = r.Replay;
        c.Encrypted = r.Encrypted;
        c.HD = r.HD;
        list.push_back(c);
    }
    return list;
}

} // namespace

// The function-local static is built on the first call only, and C++ guarantees that this
// initialization runs once even when threads call concurrently. Since the vector is const and
// never rebuilt, the returned reference stays valid until program exit.
const std::vector<TDemoChannel> &DemoChannels()
{
    static const std::vector<TDemoChannel> channels = Build();
    return channels;
}

// Linear scan over the line-up, returning the first channel with the given id. The returned
// pointer points into the cached static vector, so it stays valid for the whole run and must not
// be freed. An id that appears in no row gives nullptr.
const TDemoChannel *FindDemoChannel(int64_t AId)
{
    const auto &all = DemoChannels();
    auto it = std::find_if(all.begin(), all.end(), [AId](const TDemoChannel &c) { return c.Id == AId; });
    return it == all.end() ? nullptr : &*it;
}

// Copies GPackages into a QStringList in the same order; DemoLineupObject relies on this order for
// its package order.
QStringList DemoPackageIds()
{
    QStringList ids;
    for (const char *p : GPackages)
        ids << QString::fromLatin1(p);
    return ids;
}

// The pattern's %1 is replaced with the decimal id through QString::arg, and ABase is put in front
// exactly as given, with no separator added, so any slash between them has to come from ABase or
// the pattern.
QString DemoStreamUrl(const QString &ABase, int64_t AId)
{
    return ABase + QString::fromLatin1(DemoLiveStreamPattern).arg(AId);
}

// Same construction as DemoStreamUrl, only with the logo pattern; channel 27 gets ABase followed
// by the pattern with 27 in place of %1.
QString DemoLogoUrl(const QString &ABase, int64_t AId)
{
    return ABase + QString::fromLatin1(DemoLogoPattern).arg(AId);
}

// Needs no channel id: the same licence URL is handed to every encrypted channel.
QString DemoLicenceUrl(const QString &ABase)
{
    return ABase + QString::fromLatin1(DemoLicencePath);
}

// Builds the line-up by looping over packages and, for each package, over all channels, so the
// channels within a package keep table order. With an empty APackages every package is included;
// otherwise only the listed ones, still in GPackages order. Request ids that are not package ids
// are ignored, and a duplicated request id does not duplicate the package.
QJsonObject DemoLineupObject(const QString &ABase, const QStringList &APackages)
{
    QJsonArray packages;
    for (const QString &pid : DemoPackageIds()) {
        // Filtering happens here on the package id, so a requested package that matches is always
        // emitted, even if it were to hold no channels. If no requested id matches any package,
        // the result has an empty "packages" array.
        if (!APackages.isEmpty() && !APackages.contains(pid))
            continue;
        QJsonArray channels;
        // Each package scans the whole channel list again, so each channel is placed only under
        // the single package named in its row.
        for (const TDemoChannel &c : DemoChannels()) {
            // Exact, case-sensitive comparison: a row package of "HD" would not match "hd" and
            // would drop out of the line-up.
            if (c.Package != pid)
                continue;
            QJsonObject o;
            // Channel id with a "c" prefix, so channel 27 becomes "c27".
            o.insert(QStringLiteral("cid"), QStringLiteral("c%1").arg(c.Id));
            // The line-up-wide position, not a position within the package. With APackages =
            // {"hd"}, the first entries are RTL HD with pos 4 and SAT.1 HD with pos 6, so gaps are
            // normal.
            o.insert(QStringLiteral("pos"), c.Position);
            o.insert(QStringLiteral("name"), c.Name);
            o.insert(QStringLiteral("logo"), DemoLogoUrl(ABase, c.Id));
            o.insert(QStringLiteral("url"), DemoStreamUrl(ABase, c.Id));
            // The key is left out entirely for clear channels, so a reader has to treat a missing
            // "licenseUrl" as unencrypted rather than expect an empty string.
            if (c.Encrypted)
                o.insert(QStringLiteral("licenseUrl"), DemoLicenceUrl(ABase));
            o.insert(QStringLiteral("replay"), c.Replay);
            channels.append(o);
        }
        QJsonObject p;
        p.insert(QStringLiteral("pid"), pid);
        p.insert(QStringLiteral("channels"), channels);
        packages.append(p);
    }
    QJsonObject root;
    // The provider name is fixed and does not depend on ABase or on the requested packages.
    root.insert(QStringLiteral("provider"), QStringLiteral("Torvix"));
    root.insert(QStringLiteral("packages"), packages);
    return root;
}

// Serializes the same object in compact form, without indentation or line breaks, so the bytes are
// identical for equal ABase and APackages.
QByteArray DemoLineupJson(const QString &ABase, const QStringList &APackages)
{
    return QJsonDocument(DemoLineupObject(ABase, APackages)).toJson(QJsonDocument::Compact);
}

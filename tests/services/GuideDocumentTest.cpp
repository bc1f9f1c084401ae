// The plain reading of guide documents against Qt's reader: what it accepts
// reads exactly as Qt's reader reads it, and whatever it steps back from is
// decided by Qt's reader without a show lost or stored twice.

#include "support/TestSupport.h"
#include "data/EPGBuffer.h"
#include "headend/DemoGuide.h"
#include "headend/DemoLineup.h"
#include "services/Quenta.h"

#include <QDate>
#include <QStringList>

namespace {

// The id the helpers' documents use, and the default channel for both readers, so shows under
// other ids (such as 170 and 18) must not be read.
constexpr int64_t Channel = 17;

struct TReading {
    QStringList Shows;
    // -1 is the value that remains visible when a reader never sets a timeshift.
    int Timeshift = -1;
    bool Failed = false;
};

// All ten fields are joined with '|', so one string comparison covers every field and its order,
// and a difference shows up in the diff of a single line.
QString Joined(const TGuideShow &AShow)
{
    return QStringList{AShow.Title,  AShow.Description, AShow.ShortDescription, AShow.ImageUrl,
                       AShow.Start,  AShow.End,         AShow.UsageRights,      AShow.ExtRef,
                       AShow.RecFileId, AShow.GnId}
        .join(QLatin1Char('|'));
}

// The whole document goes in through one AddData. Finish then marks the end of input, and the
// broken-off and empty-reply cases rely on it to come out as failed.
TReading ReadWithQt(const QByteArray &ADocument, int64_t AChannel = Channel)
{
    TReading r;
    TGuideReader reader(AChannel, [&r](TGuideShow &AShow) { r.Shows << Joined(AShow); });
    reader.AddData(ADocument);
    reader.Finish();
    r.Timeshift = reader.Timeshift();
    r.Failed = reader.Failed();
    return r;
}

// The return value is whether the plain reading accepted the document. Shows it handed out before
// stepping back remain in AReading, and the timeshift is written back through the reference.
bool ReadPlain(const QByteArray &ADocument, TReading &AReading, int64_t AChannel = Channel)
{
    return ReadPlainGuideDocument(ADocument.constData(), static_cast<size_t>(ADocument.size()), AChannel,
                                  [&AReading](TGuideShow &AShow) { AReading.Shows << Joined(AShow); },
                                  AReading.Timeshift);
}

// A channel 17 document: the declaration, then ABody inside <uepg>.
QByteArray Doc(const QByteArray &ABody)
{
    // The declaration names UTF-8, and the root element carries version 2.1.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<uepg version=\"2.1\">\n" + ABody + "\n</uepg>\n";
}

// The attributes set four of the compared fields, and the child elements set three more.
const QByteArray Show = "<show ext_ref=\"4711-2\" usage-rights=\"0000001000000000\" recFileId=\"rf1\" gnId=\"gn1\">"
                        "<title>Tatort</title><start>2026-12-12T20:15:00</start><end>2026-12-12T21:45:00</end></show>";

QByteArray Channel17(const QByteArray &AShows)
{
    return "<channel id=\"17\" timeshift=\"true\">" + AShows + "</channel>";
}

// A show with ACount attributes a0, a1, ... and then ALast.
QByteArray ManyAttributes(int ACount, const QByteArray &ALast)
{
    // For example, ManyAttributes(2, "gnId=\"g\"") yields <show a0="0" a1="1"
    // gnId="g"><title>T</title></show>. With 40 and "a3=\"x\"", the repeat of a3 comes 36
    // attributes after the first one.
    QByteArray show = "<show";
    for (int i = 0; i < ACount; ++i)
        show += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    return show + " " + ALast + "><title>T</title></show>";
}

} // namespace

TEST(PlainGuideDocument, ReadsWhatQtReadsOrStepsBack)
{
    // The cases form three groups: accepted and sound, sound but stepped back from, and broken. No
    // case is both accepted and broken, so anything the plain reading accepts must also be sound
    // to Qt's reader.
    struct TCase {
        const char *Name;
        QByteArray Document;
        bool Plain;   // the plain reading accepts it
        bool Broken;  // Qt's reader finds it broken
    } cases[] = {
        {"texts with references, umlauts and a character beyond the BMP",
         Doc("<channel id=\"17\" name=\"Sport &amp; Spa&#223;\" timeshift=\"true\"><show ext_ref=\"1-1\" gnId='g&#x41;'>"
             "<title>Tor! &lt;Live&gt; &quot;Finale&quot; &apos;x&apos;</title>"
             "<short-description>M\xc3\xbcnchen \xe2\x80\x93 K\xc3\xb6ln \xf0\x9f\x95\x91</short-description>"
             "<description>Zeile\n\tzwei&#10;drei &#x1F551;</description>"
             "<imageurl>http://h/p.jpg?a=1&amp;b=2</imageurl></show></channel>"),
         true, false},
        {"field rules: nested markup, repeated and self-closing elements, other channels",
         Doc("<channel id=\"170\"><show><title>other</title></show></channel><group>" +
             Channel17("<show><title>A<b>fett</b>B</title><title>second</title><note><title>deep</title></note>"
                       "<start >2026-12-12T20:15:00</start ><end/></show><show/><show ext_ref='2-2' />") +
             "</group>"),
         true, false},
        {"no declaration, single quotes, white space in tags",
         "<uepg><channel id='17'\n timeshift='false' ><show\tgnId = 'x'><title>T</title></show></channel></uepg>", true, false},
        {"declaration without encoding", "<?xml version='1.0'?><uepg>" + Channel17(Show) + "</uepg>", true, false},
        {"no channel element", Doc("<channel id=\"18\">" + Show + "</channel>"), true, false},
        {"a root element alone", "<uepg/>", true, false},
        {"many attributes", Doc(Channel17(ManyAttributes(40, "gnId=\"g\""))), true, false},
        {"long names", Doc(Channel17("<" + QByteArray(1000, 'n') + "/><show " + QByteArray(1000, 'a') + "=\"1\"/>")),
         true, false},

        {"a comment", Doc(Channel17(Show + "<!-- x -->" + Show)), false, false},
        {"a CDATA section", Doc(Channel17("<show><title><![CDATA[a<b]]></title></show>")), false, false},
        {"a document type", "<!DOCTYPE uepg><uepg>" + Channel17(Show) + "</uepg>", false, false},
        {"a processing instruction", Doc(Channel17(Show + "<?pi data?>")), false, false},
        {"carriage returns", Doc(Channel17(Show)).replace("\n", "\r\n"), false, false},
        {"a namespace prefix", "<uepg xmlns:a=\"urn:x\">" + Channel17("<show><a:title>T</a:title></show>") + "</uepg>",
         false, false},
        {"a default namespace", "<uepg xmlns=\"urn:x\">" + Channel17(Show) + "</uepg>", false, false},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><uepg>" + Channel17(Show) + "</uepg>",
         false, false},
        {"a byte order mark", "\xef\xbb\xbf<uepg>" + Channel17(Show) + "</uepg>", false, false},
        {"a tab written as a reference in a value", Doc(Channel17("<show gnId=\"a&#9;b\"/>")), false, false},
        {"a tab in a value", Doc(Channel17("<show gnId=\"a\tb\"/>")), false, false},

        {"an end tag that does not match", Doc(Channel17(Show + "<show><title>T</titel></show>")), false, true},
        {"a document that breaks off", Doc(Channel17(Show + Show)).left(300), false, true},
        {"a second root element", Doc(Channel17(Show)) + "<uepg/>", false, true},
        {"text after the root element", Doc(Channel17(Show)) + "x", false, true},
        {"an undeclared entity", Doc(Channel17("<show><title>a&nbsp;b</title></show>")), false, true},
        {"a reference without its semicolon", Doc(Channel17("<show><title>a&amp b</title></show>")), false, true},
        {"a less-than sign in a value", Doc(Channel17("<show gnId=\"a<b\"/>")), false, true},
        {"an attribute given twice", Doc(Channel17("<show gnId=\"a\" gnId=\"b\"/>")), false, true},
        {"an attribute given twice among many", Doc(Channel17(ManyAttributes(40, "a3=\"x\""))), false, true},
        {"an element name longer than Qt's reader takes",
         Doc(Channel17("<" + QByteArray(4097, 'n') + "/>" + Show)), false, true},
        {"an attribute name longer than Qt's reader takes", Doc(Channel17("<show " + QByteArray(4097, 'n') + "=\"1\"/>")),
         false, true},
        {"attributes without space between them", Doc(Channel17("<show gnId=\"a\"ext_ref=\"b\"/>")), false, true},
        {"a value without quotes", Doc(Channel17("<show gnId=a/>")), false, true},
        {"\"]]>\" in text", Doc(Channel17("<show><title>a]]>b</title></show>")), false, true},
        {"a byte that is not UTF-8", Doc(Channel17("<show><title>K\xf6ln</title></show>")), false, true},
        {"an overlong UTF-8 form", Doc(Channel17("<show><title>\xc0\xbc</title></show>")), false, true},
        {"a control character", Doc(Channel17("<show><title>a\x01</title></show>")), false, true},
        {"a reference to a control character", Doc(Channel17("<show><title>a&#1;</title></show>")), false, true},
        {"no root element", "<?xml version=\"1.0\"?>\n", false, true},
        {"an empty reply", "", false, true},
    };
    // Qt's verdict is checked against Broken first, so a wrong grouping is reported. ASSERT_EQ on
    // acceptance ends the whole test at the first mismatch. Shows and timeshift are compared only
    // where the plain reading accepted, since a step-back carries no promise about them.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TReading qt = ReadWithQt(c.Document);
        EXPECT_EQ(c.Broken, qt.Failed);
        TReading plain;
        ASSERT_EQ(c.Plain, ReadPlain(c.Document, plain));
        if (c.Plain) {
            EXPECT_EQ(qt.Shows, plain.Shows);
            EXPECT_EQ(qt.Timeshift, plain.Timeshift);
        }
    }
}

TEST(PlainGuideDocument, TheHeadEndsDemoGuidesReadPlain)
{
    const QDate today = QDate::currentDate();
    for (const TDemoChannel &channel : DemoChannels()) {
        // Ids divisible by 7 form the sample.
        if (channel.Id % 7 != 0)
            continue;  // a sample of the line-up is enough
        const QByteArray document = DemoGuideXml(QStringLiteral("http://127.0.0.1:7100"), channel.Id, today, 2, true);
        const TReading qt = ReadWithQt(document, channel.Id);
        TReading plain;
        // Every sampled demo guide must be accepted, and must be sound to Qt's reader as well.
        ASSERT_TRUE(ReadPlain(document, plain, channel.Id)) << channel.Id;
        EXPECT_FALSE(qt.Failed);
        EXPECT_EQ(qt.Shows, plain.Shows) << channel.Id;
        EXPECT_EQ(qt.Timeshift, plain.Timeshift) << channel.Id;
    }
}

// The plain reading hands out shows before it meets what it steps back from;
// the channel ends up with what Qt's reader reads, complete or not.
TEST(PlainGuideDocument, AStepBackLateInTheDocumentStoresWhatQtReads)
{
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    QByteArray shows;
    // Hours are padded to two digits. For h = 6 this gives ext_ref "06-1", title "Show 06", start
    // "<today>T06:00:00" and end "<today>T06:59:00", so the four shows do not overlap.
    for (int h = 6; h < 10; ++h)
        shows += QStringLiteral("<show ext_ref=\"%1-1\"><title>Show %1</title><start>%2T%1:00:00</start>"
                                "<end>%2T%1:59:00</end></show>")
                     .arg(h, 2, 10, QLatin1Char('0'))
                     .arg(day)
                     .toUtf8();
    // The comment case is sound XML that the plain reading steps back from, so Qt reads all of it
    // and the result is complete. The broken case fails only after the four shows, so the parse
    // reports incomplete, yet the same four events must be stored.
    struct TCase {
        const char *Name;
        QByteArray Document;
        int Events;
        bool Complete;
    } cases[] = {
        {"plain", Doc(Channel17(shows)), 4, true},
        {"a comment after the shows", Doc(Channel17(shows + "<!-- end -->")), 4, true},
        {"broken after the shows", Doc(Channel17(shows + "<show><title>a&nbsp;</title></show>")), 4, false},
    };
    // One client serves all cases, while the shared buffer is emptied before each case, so every
    // count belongs to its own case.
    TQuenta client;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EPGBuffer()->ClearBuffer();
        EXPECT_EQ(c.Complete, client.ParseChannelEPG(Channel, c.Document));
        TEPGSearchRec all;
        all.ChannelID = Channel;
        TEPGList events;
        EPGBuffer()->Search(all, events);
        // Four events in every case shows that shows handed out by the plain reading before a
        // step-back were neither lost nor stored a second time when Qt's reader took over.
        EXPECT_EQ(c.Events, static_cast<int>(events.size()));
        EXPECT_EQ(QList<int>{static_cast<int>(Channel)}, client.Replay());
    }
    // EPGBuffer() is shared across tests, so the last case's events are removed here.
    EPGBuffer()->ClearBuffer();
}

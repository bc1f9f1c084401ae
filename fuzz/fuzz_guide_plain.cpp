// The plain reading of guide documents is trusted to read exactly what Qt's
// reader reads whenever it accepts a document. Raw fuzz input is nearly never
// a well-formed document, so this target builds documents from the input: a
// grammar of the elements, attributes and texts guides have, with the
// constructs the plain reading must step back from mixed in, and now and then
// one byte changed afterwards. Wherever the plain reading accepts the result,
// Qt's reader must find it whole, with the same shows and time-shift flag.
//
// Input: the choices of the grammar, one byte each (zero once used up).

#include "FuzzSupport.h"
#include "services/GuideDocument.h"

#include <QStringList>
#include <cstdio>
#include <vector>

namespace {

constexpr int64_t Channel = 17;

class TChoices {
public:
    TChoices(const uint8_t *AData, size_t ASize) : FData(AData), FSize(ASize) {}

    unsigned Next() { return FAt < FSize ? FData[FAt++] : 0; }
    // One of ACount, the first when the input is used up.
    unsigned Pick(unsigned ACount) { return Next() % ACount; }
    template <size_t N>
    const char *From(const char *const (&AList)[N])
    {
        return AList[Pick(N)];
    }

private:
    const uint8_t *FData;
    size_t FSize;
    size_t FAt = 0;
};

const char *const Names[] = {"channel", "show",  "title", "description", "short-description", "imageurl",
                             "start",   "end",   "note",  "uepg",        "b",                 "x-y.z",
                             "_n1",     "a:title", "xmlfoo", "Title"};
const char *const AttributeNames[] = {"id", "timeshift", "ext_ref", "usage-rights", "recFileId", "gnId", "name",
                                      "xmlns", "xmlns:a", "a:id"};
const char *const Pieces[] = {
    "Tatort",   " ",       "\n",       "\t",         "M\xc3\xbcnchen", "\xe2\x80\x93", "\xf0\x9f\x95\x91",
    "&amp;",    "&lt;",    "&gt;",     "&quot;",     "&apos;",         "&#10;",        "&#9;",
    "&#13;",    "&#x41;",  "&#223;",   "&#x1F551;",  "&#1114111;",     "&#xFFFE;",     "&#0;",
    "&nbsp;",   "&amp",    "]]>",      "]]",         ">",              "<",            "\r",
    "\r\n",     "\x01",    "\x7f",     "\xc2\x85",   "\xef\xbf\xbe",   "\xef\xbb\xbf", "\xff",
    "\xc0\xbc", "<!--c-->", "<![CDATA[x<y]]>", "<?pi x?>", "'",        "\"",           "17",
    "true",     "2026-12-12T20:15:00", "0000001000000000", "\xed\xa0\x80"};
const char *const Declarations[] = {"",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
                                    "<?xml version='1.0'?>",
                                    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>",
                                    "<?xml version=\"1.1\"?>",
                                    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                    "<?xml version=\"1.0\" standalone=\"yes\"?>",
                                    "\xef\xbb\xbf<?xml version=\"1.0\"?>",
                                    "<!DOCTYPE uepg>",
                                    " <?xml version=\"1.0\"?>"};
const char *const Spaces[] = {"", " ", "\n", "\t", "  \n"};

// Now and then a name near or past the longest one readers take.
QByteArray Name(TChoices &AChoices, const char *AName)
{
    if (AChoices.Pick(32) != 0)
        return AName;
    static const int lengths[] = {1024, 1025, 4096, 4097};
    return QByteArray(AName) + QByteArray(lengths[AChoices.Pick(4)] - static_cast<int>(qstrlen(AName)), 'n');
}

QByteArray Text(TChoices &AChoices, bool AInValue)
{
    QByteArray text;
    const unsigned pieces = AChoices.Pick(5);
    for (unsigned i = 0; i < pieces; ++i) {
        // Mostly the plain pieces, so that many documents stay plain.
        const unsigned kind = AChoices.Pick(4);
        text += kind < 2 ? Pieces[AChoices.Pick(7)] : AChoices.From(Pieces);
    }
    if (AInValue && AChoices.Pick(8) == 0)
        text += "\"'";
    return text;
}

void Element(TChoices &AChoices, QByteArray &AOut, int ADepth)
{
    // The guide's own shape most of the time: channel 17 at the top, shows
    // below it, fields below those.
    const char *name;
    if (AChoices.Pick(3) != 0)
        name = ADepth == 1 ? "uepg" : ADepth == 2 ? "channel" : ADepth == 3 ? "show" : Names[2 + AChoices.Pick(6)];
    else
        name = AChoices.From(Names);
    const QByteArray tag = Name(AChoices, name);
    AOut += '<';
    AOut += tag;
    const unsigned attributes = AChoices.Pick(4);
    for (unsigned i = 0; i < attributes; ++i) {
        AOut += AChoices.Pick(8) == 0 ? "" : " ";
        AOut += Name(AChoices, AChoices.From(AttributeNames));
        AOut += AChoices.From(Spaces);
        AOut += '=';
        const char quote = AChoices.Pick(3) == 0 ? '\'' : '"';
        AOut += quote;
        if (AChoices.Pick(2) == 0)
            AOut += AChoices.Pick(2) == 0 ? "17" : "true";
        else
            AOut += Text(AChoices, true);
        AOut += quote;
    }
    AOut += AChoices.From(Spaces);
    if (AChoices.Pick(6) == 0) {
        AOut += "/>";
        return;
    }
    AOut += '>';
    const unsigned children = ADepth < 6 ? AChoices.Pick(5) : 0;
    for (unsigned i = 0; i < children; ++i) {
        if (AChoices.Pick(3) == 0)
            AOut += Text(AChoices, false);
        else
            Element(AChoices, AOut, ADepth + 1);
    }
    if (AChoices.Pick(2) == 0)
        AOut += Text(AChoices, false);
    AOut += "</";
    AOut += AChoices.Pick(24) == 0 ? QByteArray(AChoices.From(Names)) : tag;
    AOut += AChoices.From(Spaces);
    AOut += '>';
}

struct TReading {
    std::vector<QStringList> Shows;
    int Timeshift = -1;
};

QStringList Fields(const TGuideShow &AShow)
{
    return {AShow.Title, AShow.Description, AShow.ShortDescription, AShow.ImageUrl, AShow.Start,
            AShow.End,   AShow.UsageRights, AShow.ExtRef,           AShow.RecFileId, AShow.GnId};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TChoices choices(AData, ASize);
    QByteArray document = choices.Pick(4) == 0 ? choices.From(Declarations) : Declarations[1];
    document += choices.From(Spaces);
    Element(choices, document, 1);
    document += choices.From(Spaces);
    if (choices.Pick(16) == 0)
        document += choices.From(Pieces);
    // One byte changed, inserted or taken out.
    if (!document.isEmpty() && choices.Pick(4) == 0) {
        const qsizetype at = static_cast<qsizetype>(choices.Next() * 256 + choices.Next()) % document.size();
        const char byte = static_cast<char>(choices.Next());
        switch (choices.Pick(3)) {
        case 0: document[at] = byte; break;
        case 1: document.insert(at, byte); break;
        default: document.remove(at, 1); break;
        }
    }

    TReading qt;
    TGuideReader reader(Channel, [&qt](TGuideShow &AShow) { qt.Shows.push_back(Fields(AShow)); });
    reader.AddData(document);
    reader.Finish();
    qt.Timeshift = reader.Timeshift();

    TReading plain;
    const bool accepted = ReadPlainGuideDocument(
        document.constData(), static_cast<size_t>(document.size()), Channel,
        [&plain](TGuideShow &AShow) { plain.Shows.push_back(Fields(AShow)); }, plain.Timeshift);
    if (qEnvironmentVariableIsSet("LUMARO_FUZZ_VERBOSE"))
        std::fprintf(stderr, "%s\nQt's reader: %s; plain reading: %s\n", document.constData(),
                     reader.Failed() ? "broken" : "complete", accepted ? "accepted" : "stepped back");
    if (!accepted)
        return 0;
    FuzzCheck(!reader.Failed(), "the plain reading accepted a document Qt's reader finds broken");
    FuzzCheck(plain.Shows == qt.Shows, "the plain reading gives other shows than Qt's reader");
    FuzzCheck(plain.Timeshift == qt.Timeshift, "the plain reading gives another time-shift flag");
    return 0;
}

// A channel's guide document arrives from the middleware in network-sized
// pieces and is read as it comes. However a well-formed document is cut,
// reading it in pieces must give what reading it whole gives, and the shows
// must go into the store the way a download puts them there. Where the plain
// reading accepts a document, Qt's reader must find it whole and read the
// same shows from it.
//
// Input: one byte that chooses the piece size, then the document (channel 17).

#include "FuzzSupport.h"
#include "data/EPGBuffer.h"
#include "services/Quenta.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int64_t Channel = 17;

struct TReading {
    std::vector<QStringList> Shows;
    int Timeshift = -1;
    bool Failed = false;
};

QStringList Fields(const TGuideShow &AShow)
{
    return {AShow.Title,       AShow.Description, AShow.ShortDescription, AShow.ImageUrl, AShow.Start,
            AShow.End,         AShow.UsageRights, AShow.ExtRef,           AShow.RecFileId, AShow.GnId};
}

TReading Read(const QByteArray &ADocument, qsizetype APiece)
{
    TReading result;
    TGuideReader reader(Channel, [&result](TGuideShow &AShow) { result.Shows.push_back(Fields(AShow)); });
    for (qsizetype at = 0; at < ADocument.size(); at += APiece)
        reader.AddData(ADocument.mid(at, APiece));
    reader.Finish();
    FuzzCheck(reader.ShowCount() == static_cast<int>(result.Shows.size()), "show count differs from shows handed out");
    result.Timeshift = reader.Timeshift();
    result.Failed = reader.Failed();
    return result;
}

void Describe(const char *AName, const TReading &AReading)
{
    std::fprintf(stderr, "%s: %zu shows, time-shift %d, %s\n", AName, AReading.Shows.size(), AReading.Timeshift,
                 AReading.Failed ? "broken" : "complete");
    for (const QStringList &show : AReading.Shows)
        std::fprintf(stderr, "  %s\n", qPrintable(show.join(QLatin1Char('|')).left(200)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    if (ASize < 1)
        return 0;
    const qsizetype piece = 1 + AData[0] % 97;
    const QByteArray document = FuzzBytes(AData + 1, ASize - 1);

    const TReading whole = Read(document, std::max<qsizetype>(document.size(), 1));
    const TReading pieces = Read(document, piece);
    if (qEnvironmentVariableIsSet("LUMARO_FUZZ_VERBOSE")) {
        std::fprintf(stderr, "pieces of %lld bytes\n", static_cast<long long>(piece));
        Describe("whole", whole);
        Describe("pieces", pieces);
    }
    // Qt's reader rejects a buffer with a byte that is not UTF-8 before it
    // hands out any token of it, so for a broken document what was read
    // before the fault depends on where the pieces end. A complete document
    // must read the same however it arrives.
    if (!whole.Failed && !pieces.Failed) {
        FuzzCheck(whole.Shows == pieces.Shows, "shows differ when the document arrives in pieces");
        FuzzCheck(whole.Timeshift == pieces.Timeshift, "time-shift flag differs when the document arrives in pieces");
    }

    TReading plain;
    const bool plainRead = ReadPlainGuideDocument(
        document.constData(), static_cast<size_t>(document.size()), Channel,
        [&plain](TGuideShow &AShow) { plain.Shows.push_back(Fields(AShow)); }, plain.Timeshift);
    if (qEnvironmentVariableIsSet("LUMARO_FUZZ_VERBOSE")) {
        std::fprintf(stderr, "plain reading %s\n", plainRead ? "accepted the document" : "stepped back");
        if (plainRead)
            Describe("plain", plain);
    }
    if (plainRead) {
        FuzzCheck(!whole.Failed, "the plain reading accepted a document Qt's reader finds broken");
        FuzzCheck(plain.Shows == whole.Shows, "the plain reading gives other shows than Qt's reader");
        FuzzCheck(plain.Timeshift == whole.Timeshift, "the plain reading gives another time-shift flag");
    }

    // As a download commits a channel: shows whose times do not convert are
    // left out, the others go into the store.
    TEPGBuffer store;
    TGuideReader reader(Channel, [&store](TGuideShow &AShow) {
        TEPGClass event;
        try {
            FillGuideEvent(Channel, AShow, event);
        } catch (const EConvertError &) {
            return;
        }
        store.AddEntry(&event, true);
    });
    reader.AddData(document);
    reader.Finish();
    TEPGSearchRec all;
    TEPGList events;
    store.Search(all, events);
    for (TEPGClass *event : events)
        store.Following(event);
    TEPGBuffer reread;
    reread.LoadFromBytes(store.SaveToBytes());
    return 0;
}

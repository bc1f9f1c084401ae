// The GIF document: stream buffering, parsing rules, LZW limits, damaged
// input and compositing details that a reference decoder cannot show.

#include "support/GIFTestWriter.h"
#include "media/GIFBufferedStream.h"
#include "media/GIFData.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Deterministic colours for palettes, each channel masked to a byte; index 3 gives qRgb(111, 57,
// 216), since 313 wraps to 57 and 255 - 39 is 216.
std::vector<QRgb> Colors(int ACount)
{
    std::vector<QRgb> Out;
    for (int I = 0; I < ACount; ++I)
        Out.push_back(qRgb((I * 37) & 0xFF, (I * 91 + 40) & 0xFF, (255 - I * 13) & 0xFF));
    return Out;
}

// A frame rectangle filled with one palette index; Pixels holds Width times Height entries, so a
// zero size gives an empty vector.
TTestFrame Solid(int ALeft, int ATop, int AWidth, int AHeight, quint8 AIndex)
{
    TTestFrame F;
    F.Left = ALeft;
    F.Top = ATop;
    F.Width = AWidth;
    F.Height = AHeight;
    F.Pixels.assign(size_t(AWidth * AHeight), AIndex);
    return F;
}

// Indices that change along and between rows, all below AColors; with width 16 and 16 colours,
// pixel 17 gets (119 + 1) % 16 = 8.
TTestFrame Gradient(int AWidth, int AHeight, int AColors)
{
    TTestFrame F = Solid(0, 0, AWidth, AHeight, 0);
    for (int I = 0; I < AWidth * AHeight; ++I)
        F.Pixels[size_t(I)] = quint8((I * 7 + I / AWidth) % AColors);
    return F;
}

// A device whose positioning, reading or writing fails on request.
class TFailingDevice : public QIODevice {
public:
    // Failure switches that a test sets after the stream is built.
    bool FailSeek = false, FailRead = false, FailWrite = false;
    // Opened here so it is ready for reading and writing as soon as it exists.
    TFailingDevice() { open(QIODevice::ReadWrite); }
    bool isSequential() const override { return false; }
    // Reports 100000 bytes although nothing is stored; reads produce 'x' bytes for any position.
    qint64 size() const override { return 100000; }
    // A failing seek returns false and leaves the position unchanged.
    bool seek(qint64 APos) override { return !FailSeek && QIODevice::seek(APos); }

protected:
    // Fills the whole request with 'x', so a read never comes back short unless FailRead is set.
    qint64 readData(char *AData, qint64 AMax) override
    {
        if (FailRead)
            return -1;
        std::memset(AData, 'x', size_t(AMax));
        return AMax;
    }
    // Writes are discarded but reported as complete unless FailWrite is set.
    qint64 writeData(const char *, qint64 ALen) override { return FailWrite ? -1 : ALen; }
};

} // namespace

// ------------------------------------------------------- buffered stream

TEST(TBufferedStream, ReadsAcrossBlocksAndStopsAtTheEnd)
{
    // The repeating pattern of I*7 makes a read from the wrong offset show up in the comparisons.
    QByteArray Source(40000, '\0');
    for (int I = 0; I < Source.size(); ++I)
        Source[I] = char(I * 7);
    QBuffer Device(&Source);
    Device.open(QIODevice::ReadOnly);
    // The stream starts from the device's current position, 16380, not from 0, as the first
    // comparison proves.
    Device.seek(16380);
    {
        TBufferedStream Stream(&Device);
        char Chunk[10];
        ASSERT_EQ(Stream.Read(Chunk, 10), 10);   // crosses the first block boundary
        EXPECT_EQ(QByteArray(Chunk, 10), Source.mid(16380, 10));
        // Seeking 5 back from the end of 40000 bytes gives 39995.
        EXPECT_EQ(Stream.Seek(-5, TSeekOrigin::soEnd), 39995);
        // Only 5 bytes remain, so the request for 10 is answered with 5.
        EXPECT_EQ(Stream.Read(Chunk, 10), 5);
        EXPECT_EQ(QByteArray(Chunk, 5), Source.right(5));
        Stream.Seek(100, TSeekOrigin::soBeginning);
    }
    // Destroying the stream leaves the device at the stream's last position, 100.
    EXPECT_EQ(Device.pos(), 100);   // the device is left at the buffered position
}

TEST(TBufferedStream, WritesBackAndGrows)
{
    QByteArray Target("0123456789");
    QBuffer Device(&Target);
    Device.open(QIODevice::ReadWrite);
    {
        TBufferedStream Stream(&Device);
        // Position 8 lies inside the 10 existing bytes, so the write overwrites "89" and then
        // extends.
        Stream.Seek(8, TSeekOrigin::soBeginning);
        const QByteArray Tail(20000, 'z');   // more than one block
        EXPECT_EQ(Stream.Write(Tail.constData(), Tail.size()), Tail.size());
        // 8 kept bytes plus 20000 written give 20008.
        EXPECT_EQ(Stream.Size(), 20008);
        Stream.Seek(0, TSeekOrigin::soBeginning);
        char Head[10];
        ASSERT_EQ(Stream.Read(Head, 10), 10);
        // Reading back through the stream already sees the written 'z' bytes.
        EXPECT_EQ(QByteArray(Head, 10), QByteArray("01234567zz"));
    }
    // After the stream is gone the buffer holds all 20008 bytes, so written data reaches the
    // device by the time the stream is destroyed.
    EXPECT_EQ(Target.size(), 20008);
    EXPECT_EQ(Target.left(9), QByteArray("01234567z"));
    EXPECT_EQ(Target.right(1), QByteArray("z"));
}

TEST(TBufferedStream, DeviceFailuresHaveTheirMessages)
{
    struct TCase {
        const char *Expected;
        std::function<void(TFailingDevice &)> Break;
        std::function<void(TBufferedStream &)> Act;
    };
    char Byte = 0;
    // Each case breaks the device, then performs an action that must throw EStreamError with
    // exactly this message.
    const TCase Cases[] = {
        {"TBufferedStream.ReadBuffer: seek failed", [](auto &D) { D.FailSeek = true; },
         [&](auto &S) { S.Read(&Byte, 1); }},
        {"TBufferedStream.ReadBuffer: read failed", [](auto &D) { D.FailRead = true; },
         [&](auto &S) { S.Read(&Byte, 1); }},
        {"TBufferedStream.WriteBuffer: write failed", [](auto &D) { D.FailWrite = true; D.FailRead = true; },
         [&](auto &S) { S.Seek(200000, TSeekOrigin::soBeginning); S.Write("a", 1); S.Commit(); }},
        {"TBufferedStream.WriteBuffer: seek failed", [](auto &D) { D.FailSeek = true; },
         [&](auto &S) { S.Seek(200000, TSeekOrigin::soBeginning); S.Write("a", 1); S.Commit(); }},
        {"TBufferedStream.Seek: invalid origin", [](auto &) {},
         [](auto &S) { S.Seek(0, static_cast<TSeekOrigin>(9)); }},
    };
    // A fresh device and stream for each case; the device is broken only after the stream is
    // constructed, so only the action can fail.
    for (const TCase &C : Cases) {
        TFailingDevice Device;
        TBufferedStream Stream(&Device);
        C.Break(Device);
        try {
            C.Act(Stream);
            // Reached only when the action returned without throwing.
            ADD_FAILURE() << "no error for " << C.Expected;
        } catch (const EStreamError &E) {
            EXPECT_STREQ(E.what(), C.Expected);
        }
    }
}

// --------------------------------------------------------------- parsing

TEST(TGIFData, FrameRectanglesAreSubstitutedOrDiscarded)
{
    // On a 10 by 8 screen, zero sizes take the screen's, oversized ones are cut to the screen size
    // rather than to the room left after the offset (top 1 with height 9 gives 8), and a left or
    // top too far out drops the frame.
    struct TCase {
        int Left, Top, Width, Height;
        bool Kept;
        int ExpectWidth, ExpectHeight;
    } Cases[] = {
        {0, 0, 0, 0, true, 10, 8},     // zero sizes take the screen's
        {0, 0, 12, 3, true, 10, 3},    // wider than the screen
        {2, 1, 4, 9, true, 4, 8},      // taller than the screen
        {11, 0, 2, 2, true, 2, 2},     // left = screen width + 1 is still kept
        {12, 0, 2, 2, false, 0, 0},    // beyond: dropped
        {0, 10, 2, 2, false, 0, 0},
    };
    for (const TCase &C : Cases) {
        TTestGif Gif{10, 8, Colors(4)};
        TTestFrame F = Solid(C.Left, C.Top, C.Width, C.Height, 1);
        // The encoder needs the substituted size to fill the image exactly.
        F.Pixels.assign(size_t(std::min(C.Width ? C.Width : 10, 10) * std::min(C.Height ? C.Height : 8, 8)), 1);
        Gif.Frames = {F, Solid(0, 0, 2, 2, 3)};
        TGIFData Data;
        ASSERT_TRUE(Data.LoadFromData(BuildGif(Gif)));
        SCOPED_TRACE(testing::Message() << C.Left << "," << C.Top << " " << C.Width << "x" << C.Height);
        ASSERT_EQ(Data.FrameCount(), C.Kept ? 2 : 1);   // the next frame is read either way
        if (C.Kept) {
            EXPECT_EQ(Data.GetFrame(0)->Width(), C.ExpectWidth);
            EXPECT_EQ(Data.GetFrame(0)->Height(), C.ExpectHeight);
        }
        // The last frame is always the 2x2 frame of index 3, so the reader went on correctly past
        // a dropped frame's data.
        EXPECT_EQ(Data.GetFrame(Data.FrameCount() - 1)->Data().Bits[0], 3);
    }
}

TEST(TGIFData, GraphicControlGivesDelayDisposalAndTransparencyToTheNextImageOnly)
{
    // Delay is centiseconds times 10 (7 gives 70), a zero delay becomes 65 and no control block
    // gives 0; disposal is passed through as written, even the value 6.
    struct TCase {
        bool Control;
        int DelayCs, Disposal, TransIndex;
        int ExpectDelay;
    } Cases[] = {
        {true, 0, 0, -1, 65},
        {true, 5, 1, -1, 50},
        {true, 100, 3, 2, 1000},
        {true, 7, 6, -1, 70},
        {false, 0, 0, -1, 0},
    };
    for (const TCase &C : Cases) {
        TTestGif Gif{4, 4, Colors(4)};
        TTestFrame F = Solid(0, 0, 4, 4, 1);
        F.Control = C.Control;
        F.DelayCs = C.DelayCs;
        F.Disposal = C.Disposal;
        F.TransIndex = C.TransIndex;
        // The second frame has no control block, so any delay or transparency it showed would have
        // leaked from the first.
        TTestFrame Second = Solid(0, 0, 4, 4, 1);
        Second.Control = false;
        Gif.Frames = {F, Second};
        TGIFData Data;
        ASSERT_TRUE(Data.LoadFromData(BuildGif(Gif)));
        ASSERT_EQ(Data.FrameCount(), 2);
        const TGIFFrame *Frame = Data.GetFrame(0);
        EXPECT_EQ(Frame->Delay(), C.ExpectDelay);
        EXPECT_EQ(int(Frame->Disposal()), C.Control ? C.Disposal : 0);
        EXPECT_EQ(Frame->HasTransparency(), C.TransIndex >= 0);
        if (C.TransIndex >= 0)
            EXPECT_EQ(qAlpha(Frame->Data().Palette[size_t(C.TransIndex)]), 0);
        EXPECT_EQ(Data.GetFrame(1)->Delay(), 0);
        EXPECT_FALSE(Data.GetFrame(1)->HasTransparency());
    }
}

TEST(TGIFData, ColourTablesLocalGlobalAndGenerated)
{
    TTestGif Gif{2, 1, Colors(4)};
    TTestFrame Local = Solid(0, 0, 2, 1, 1);
    Local.LocalPalette = {qRgb(1, 2, 3), qRgb(4, 5, 6)};
    Gif.Frames = {Solid(0, 0, 2, 1, 3), Local};
    TGIFData Data;
    ASSERT_TRUE(Data.LoadFromData(BuildGif(Gif)));
    // Entries of the global table get full alpha added.
    EXPECT_EQ(Data.GetFrame(0)->Data().Palette[3], 0xFF000000u | Colors(4)[3]);
    EXPECT_EQ(Data.GetFrame(0)->Data().Palette[4], 0u);   // beyond the table
    // The local table takes over for frame 1, so its second colour appears opaque.
    EXPECT_EQ(Data.GetFrame(1)->Data().Palette[1], 0xFF040506u);
    // The local table has two entries, so entry 2 is empty.
    EXPECT_EQ(Data.GetFrame(1)->Data().Palette[2], 0u);

    // Without any table the index bits give red 3, green 3, blue 2; as many
    // entries as the header's size bits announce.
    TTestGif Bare{2, 1};
    // Size bits of 7 announce 2^8 = 256 entries, as GIF encodes the table size.
    Bare.GlobalSizeBits = 7;
    TTestFrame F = Solid(0, 0, 2, 1, 0);
    // A minimum code size of 8 lets indices up to 0xFF be coded.
    F.MinCodeSize = 8;
    F.Pixels = {0xA9, 0xFF};
    Bare.Frames = {F};
    ASSERT_TRUE(Data.LoadFromData(BuildGif(Bare)));
    const TGIFPalette &Pal = Data.GetFrame(0)->Data().Palette;
    // 0xA9 is 101 010 01 in bits: red 5, green 2 and blue 1, each scaled to 255, so blue is 255 /
    // 3 = 85.
    EXPECT_EQ(Pal[0xA9], 0xFF000000u | (5 * 255 / 7) << 16 | (2 * 255 / 7) << 8 | 255 / 3);
    // All bits set scale to full red, green and blue: opaque white.
    EXPECT_EQ(Pal[0xFF], 0xFFFFFFFFu);
    EXPECT_EQ(Pal[0], 0xFF000000u);
    // Size bits of 1 give 2^2 = 4 entries.
    Bare.GlobalSizeBits = 1;   // four entries only
    ASSERT_TRUE(Data.LoadFromData(BuildGif(Bare)));
    // Index 3 is 000 000 11 in bits: only blue, at its maximum of 3, which is opaque blue.
    EXPECT_EQ(Data.GetFrame(0)->Data().Palette[3], 0xFF0000FFu);
    EXPECT_EQ(Data.GetFrame(0)->Data().Palette[4], 0u);
}

TEST(TGIFData, ExtensionRunsAreSkippedOrRead)
{
    TTestGif Gif{2, 2, Colors(4)};
    Gif.Extra = QByteArray("\x21\xFE\x05hello\x03" "abc\x00", 13)                  // comment
              + QByteArray("\x21\x01\x0C", 3) + QByteArray(12, 'p') + QByteArray("\x02xy\x00", 4)  // plain text
              + QByteArray("\x21\xFF\x03" "abc\x00", 7)                            // too short for an id
              + QByteArray("\x21\xFF\x0BXMP DataXMP\x04meta\x00", 20)          // other application
              + QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x07\x00\x00", 19)  // first NETSCAPE
              + QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x09\x00\x00", 19)  // later: skipped
              + QByteArray("junk", 4);                                          // skipped before a block
    Gif.Frames = {Solid(0, 0, 2, 2, 2)};
    TGIFData Data;
    ASSERT_TRUE(Data.LoadFromData(BuildGif(Gif)));
    ASSERT_EQ(Data.FrameCount(), 1);
    // The loop count comes from the first NETSCAPE block; the later one does not override it.
    EXPECT_EQ(Data.LoopCount(), 7);
    // The image after all the extension runs still decodes; its last pixel has index 2.
    EXPECT_EQ(Data.GetFrame(0)->Data().Bits[3], 2);
}

TEST(TGIFData, AnythingButABlockAfterAnImageEndsTheFile)
{
    TTestGif Gif{2, 2, Colors(4)};
    Gif.Frames = {Solid(0, 0, 2, 2, 1)};
    QByteArray Bytes = BuildGif(Gif);
    // Dropping the last byte removes the trailer.
    Bytes.chop(1);
    // 13 bytes of header and screen descriptor plus 12 of the four-colour table are skipped, so
    // the second copy adds only its frame data after a stray 'X'.
    Bytes += "X" + BuildGif(Gif).mid(13 + 12);   // a second frame after a stray byte
    TGIFData Data;
    EXPECT_TRUE(Data.LoadFromData(Bytes));
    // The stray byte ends reading, so the appended frame is never seen.
    EXPECT_EQ(Data.FrameCount(), 1);
    EXPECT_EQ(Data.Bytes(), Bytes);   // the kept bytes are the whole input
}

TEST(TGIFData, InterlacedRowsArriveInFourPasses)
{
    TTestGif Gif{1, 5, Colors(16)};
    TTestFrame F = Solid(0, 0, 1, 5, 0);
    F.Interlaced = true;
    // With interlacing the encoded order is rows 0, 4, 2, 1, 3 for a 5-row image: pass one takes
    // every eighth row from 0, pass two every eighth from 4, pass three every fourth from 2, pass
    // four the odd rows.
    F.RawData = EncodeLZW({10, 11, 12, 13, 14}, 4);   // in transmission order
    Gif.Frames = {F};
    TGIFData Data;
    ASSERT_TRUE(Data.LoadFromData(BuildGif(Gif)));
    const std::vector<quint8> &Bits = Data.GetFrame(0)->Data().Bits;
    // So 10 lands in row 0, 11 in row 4, 12 in row 2, 13 in row 1 and 14 in row 3.
    EXPECT_EQ(Bits, (std::vector<quint8>{10, 13, 12, 14, 11}));   // rows 0, 4, 2, 1, 3
}

TEST(TGIFData, LZWFullTablesDecodeExactly)
{
    // Noise fills the 4096-entry table: once with a clear code, once coding on
    // with the full table at 12 bits.
    for (bool Deferred : {false, true}) {
        TTestGif Gif{97, 61, Colors(256)};
        TTestFrame F = Solid(0, 0, 97, 61, 0);
        // A fixed seed makes the noise, and so the code stream, the same on every run.
        QRandomGenerator Random(42);
        for (quint8 &P : F.Pixels)
            P = quint8(Random.bounded(Deferred ? 256 : 5));
        F.DeferredClear = Deferred;
        Gif.Frames = {F};
        TGIFData Data;
        ASSERT_TRUE(Data.LoadFromData(BuildGif(Gif)));
        ASSERT_EQ(Data.FrameCount(), 1);
        // Exact equality of all indices shows no code was misread around the full table.
        EXPECT_EQ(Data.GetFrame(0)->Data().Bits, F.Pixels) << "deferred " << Deferred;
    }
}

TEST(TGIFData, DamagedCodeStreamsDropTheImageOnly)
{
    struct TCase {
        const char *Name;
        QByteArray Raw;
        bool Kept;
    } Cases[] = {
        {"code size 1", EncodeLZW({1, 0, 1, 0}, 1), false},
        {"code size 10", QByteArray("\x0A\x02\x00\x04\x00", 5), false},
        {"code size 9", EncodeLZW({1, 0, 1, 0}, 9), true},
        {"empty", QByteArray("\x02\x00", 2), true},   // no codes: the pixels stay 0
        // A code beyond the table chains an entry to itself; the stack limit ends it.
        {"self-referencing entry", QByteArray(1, '\x02') + SubBlocks(PackCodes({{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}})), false},
        {"code past the table", QByteArray(1, '\x02') + SubBlocks(PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})), true},
        {"codes without clear", QByteArray(1, '\x02') + SubBlocks(PackCodes({{2, 3}, {6, 3}, {6, 3}})), true},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TTestGif Gif{4, 4, Colors(4)};
        TTestFrame Bad = Solid(0, 0, 4, 4, 0);
        Bad.RawData = C.Raw;
        // A good frame always follows, and the load must still succeed when the bad image is
        // dropped.
        Gif.Frames = {Bad, Solid(0, 0, 4, 4, 3)};
        TGIFData Data;
        EXPECT_TRUE(Data.LoadFromData(BuildGif(Gif))) << C.Name;
        ASSERT_EQ(Data.FrameCount(), C.Kept ? 2 : 1) << C.Name;
        // Index 3 at the last pixel means the following good frame was decoded in every case.
        EXPECT_EQ(Data.GetFrame(Data.FrameCount() - 1)->Data().Bits[15], 3) << C.Name;
    }
}

TEST(TGIFData, DecodeLZWReportsItsErrors)
{
    TGIFPaletteImage Image;
    Image.Width = Image.Height = 4;
    Image.Bits.assign(16, 0);
    // Empty input and two malformed streams all raise the same generic message.
    for (const QByteArray &Raw : {QByteArray(), QByteArray("\x01\x00", 2), QByteArray("\x0A\x00", 2)}) {
        try {
            DecodeLZW(Raw, Image, false);
            ADD_FAILURE() << "no error";
        } catch (const EGIFImageError &E) {
            EXPECT_STREQ(E.what(), "Error when decoding GIF data");
        }
    }
    // Zeros make every new entry one longer than the last, up to the longest
    // string a valid stream can hold (4091 with a 2-bit code size): it must
    // still fit the stack.
    const int Pixels = 4090 * 4091 / 2 + 5000;
    std::vector<quint8> Zeros(size_t(Pixels), 0);
    Image.Width = Pixels;
    Image.Height = 1;
    // Prefilling with 7 makes any pixel the decoder skips show up in the comparison.
    Image.Bits.assign(size_t(Pixels), 7);
    EXPECT_NO_THROW(DecodeLZW(EncodeLZW(Zeros, 2, true), Image, false));
    EXPECT_EQ(Image.Bits, Zeros);
}

TEST(TGIFData, ScreenOfZeroSizeStopsTheLoad)
{
    TTestGif Gif{0, 0, Colors(4)};
    Gif.Frames = {Solid(0, 0, 2, 2, 1), Solid(0, 0, 2, 2, 1)};
    const QByteArray Bytes = BuildGif(Gif);
    TGIFData Data;
    // A 0 by 0 screen fails the load with this message before any frame is read.
    EXPECT_FALSE(Data.LoadFromData(Bytes));
    EXPECT_EQ(Data.LastError(), QStringLiteral("Invalid GIF image size"));
    EXPECT_EQ(Data.FrameCount(), 0);
    // The input bytes are kept even though the load failed.
    EXPECT_EQ(Data.Bytes(), Bytes);
    // With no frames, rendering index 0 gives a null image.
    EXPECT_TRUE(Data.Render(0).isNull());
}

TEST(TGIFData, OversizedScreensAreRefusedLikeFailedAllocations)
{
    TTestGif Gif{65535, 65535, Colors(4)};
    TTestFrame F = Solid(0, 0, 1, 1, 1);
    Gif.Frames = {F};
    TGIFData Data;
    EXPECT_FALSE(Data.LoadFromData(BuildGif(Gif)));
    // A 65535 by 65535 screen is refused with the same message as a failed allocation.
    EXPECT_EQ(Data.LastError(), QStringLiteral("Out of memory"));

    // The budget covers all frames together.
    const TGIFData::TLimits Saved = TGIFData::Limits();
    TGIFData::SetLimits({1000, 250});
    TTestGif Many{10, 10, Colors(4)};
    Many.Frames = {Solid(0, 0, 10, 10, 1), Solid(0, 0, 10, 10, 1), Solid(0, 0, 10, 10, 1)};
    EXPECT_FALSE(Data.LoadFromData(BuildGif(Many)));
    // With these limits two 10 by 10 frames load and the third is refused.
    EXPECT_EQ(Data.FrameCount(), 2);
    // The checks above are EXPECT, not ASSERT, so this restore always runs.
    TGIFData::SetLimits(Saved);
}

TEST(TGIFData, TruncatedFilesKeepWhatWasDecoded)
{
    TTestGif Gif{16, 16, Colors(16)};
    Gif.Frames = {Gradient(16, 16, 16), Gradient(16, 16, 16)};
    const QByteArray Bytes = BuildGif(Gif);
    TGIFData Whole;
    ASSERT_TRUE(Whole.LoadFromData(Bytes));
    // Every cut point loads without error and keeps a prefix of the frames.
    for (int Cut = 0; Cut < Bytes.size(); ++Cut) {
        TGIFData Data;
        // Every prefix, even an empty one, loads as success.
        EXPECT_TRUE(Data.LoadFromData(Bytes.left(Cut))) << Cut;
        ASSERT_LE(Data.FrameCount(), 2) << Cut;
        for (int I = 0; I < Data.FrameCount(); ++I)
            EXPECT_FALSE(Data.Render(I).isNull());
    }
    // Cut in the middle of the second image's data: its first rows are there,
    // the rest stays index 0.
    TGIFData Data;
    // Cutting 40 bytes from the end leaves the second image's data partly present.
    ASSERT_TRUE(Data.LoadFromData(Bytes.left(Bytes.size() - 40)));
    ASSERT_EQ(Data.FrameCount(), 2);
    EXPECT_EQ(Data.GetFrame(0)->Data().Bits, Whole.GetFrame(0)->Data().Bits);
    const std::vector<quint8> &Partial = Data.GetFrame(1)->Data().Bits;
    // The first 16 pixels, one full row, match the whole file.
    EXPECT_TRUE(std::equal(Partial.begin(), Partial.begin() + 16, Whole.GetFrame(1)->Data().Bits.begin()));
    // The gradient's last index would be (1785 + 15) % 16 = 8, so 0 here shows the cut rows were
    // never decoded.
    EXPECT_EQ(Partial.back(), 0);
}

TEST(TGIFData, KeptBytesAssignAndSave)
{
    TTestGif Gif{3, 3, Colors(4)};
    Gif.Frames = {Solid(0, 0, 3, 3, 1), Solid(1, 1, 1, 1, 2)};
    const QByteArray Bytes = BuildGif(Gif);
    TGIFData A, B;
    ASSERT_TRUE(A.LoadFromData(Bytes));
    // An empty object does not equal a loaded one.
    EXPECT_FALSE(B.EqualsTo(A));
    B.Assign(A);
    EXPECT_TRUE(B.EqualsTo(A));
    EXPECT_EQ(B.FrameCount(), 2);
    QByteArray Saved;
    QBuffer Out(&Saved);
    Out.open(QIODevice::WriteOnly);
    // Saving writes the kept bytes unchanged, so the output equals the input.
    EXPECT_TRUE(B.SaveToStream(Out));
    EXPECT_EQ(Saved, Bytes);
    B.Clear();
    EXPECT_TRUE(B.IsEmpty());
    EXPECT_EQ(B.FrameCount(), 0);
}

// ------------------------------------------------------------- composing

TEST(TGIFData, RenderUsesTheOneFrameCache)
{
    TTestGif Gif{4, 4, Colors(4)};
    Gif.Frames = {Solid(0, 0, 4, 4, 1), Solid(1, 1, 2, 2, 2), Solid(0, 0, 1, 1, 3), Solid(3, 3, 1, 1, 0)};
    TGIFData Data;
    ASSERT_TRUE(Data.LoadFromData(BuildGif(Gif)));
    // Indices below 0 or at the frame count give a null image.
    EXPECT_TRUE(Data.Render(-1).isNull());
    EXPECT_TRUE(Data.Render(4).isNull());
    // Rendering frame 2 composes frames 0 to 2 and keeps the result as the cache.
    const QImage Second = Data.Render(2);
    EXPECT_EQ(Data.CachedIndex(), 2);
    EXPECT_EQ(Data.Render(2), Second);          // the cached copy
    // Frame 3 is composed on top of the cached frame 2.
    const QImage Third = Data.Render(3);        // composed from the cache
    EXPECT_EQ(Data.CachedIndex(), 3);
    TGIFData Fresh;
    ASSERT_TRUE(Fresh.LoadFromData(Data.Bytes()));
    // A fresh object composes frame 3 from frame 0 and must reach the same image.
    EXPECT_EQ(Fresh.Render(3), Third);          // composed from the start
    // Each pixel comes from the last frame that covers it: frame 2 at (0,0), frame 1 at (1,1),
    // frame 3 at (3,3).
    EXPECT_EQ(Third.pixel(0, 0), 0xFF000000u | Colors(4)[3]);
    EXPECT_EQ(Third.pixel(1, 1), 0xFF000000u | Colors(4)[2]);
    EXPECT_EQ(Third.pixel(3, 3), 0xFF000000u | Colors(4)[0]);
}

TEST(TGIFData, BackgroundFillsUsePaletteColourUnlessTransparent)
{
    // Opaque frames: the screen outside the first frame and a restored
    // rectangle take the background colour of the palette.
    TTestGif Gif{4, 2, Colors(4)};
    // Palette entry 2 is the background colour.
    Gif.Background = 2;
    TTestFrame First = Solid(0, 0, 2, 2, 1);
    // After frame 0 its 2x2 rectangle is restored to the background before frame 1 is drawn.
    First.Disposal = dmRestoreBackground;
    Gif.Frames = {First, Solid(3, 0, 1, 1, 3)};
    TGIFData Data;
    ASSERT_TRUE(Data.LoadFromData(BuildGif(Gif)));
    const QRgb Back = 0xFF000000u | Colors(4)[2];
    const QImage Zero = Data.Render(0);
    EXPECT_EQ(Zero.pixel(3, 1), Back);
    EXPECT_EQ(Zero.pixel(0, 0), 0xFF000000u | Colors(4)[1]);
    const QImage One = Data.Render(1);
    EXPECT_EQ(One.pixel(0, 0), Back);
    EXPECT_EQ(One.pixel(3, 0), 0xFF000000u | Colors(4)[3]);

    // With transparency the same areas become transparent.
    Gif.Frames[0].TransIndex = 0;
    Gif.Frames[1].TransIndex = 0;
    ASSERT_TRUE(Data.LoadFromData(BuildGif(Gif)));
    EXPECT_EQ(Data.Render(0).pixel(3, 1), 0u);
    EXPECT_EQ(Data.Render(1).pixel(0, 0), 0u);
}

TEST(TGIFData, JumpingToAFrameGivesWhatPlayingGives)
{
    // Files where composing afresh could drift from composing on the cache:
    // reserved disposals, mixed transparency, per-frame background colours,
    // restore-previous after restore-background, a full-screen wipe.
    auto Frame = [](int L, int T, int W, int H, quint8 Index, int Disposal, int Trans,
                    std::vector<QRgb> Local = {}) {
        // Every third pixel is set to 0, so each frame mixes two indices and, with a transparent
        // index of 0, shows through in places.
        TTestFrame F = Solid(L, T, W, H, Index);
        for (size_t I = 0; I < F.Pixels.size(); I += 3)
            F.Pixels[I] = 0;
        // Values of 4 and 7 are among the GIF disposal codes the format reserves.
        F.Disposal = Disposal;
        F.TransIndex = Trans;
        F.LocalPalette = std::move(Local);
        return F;
    };
    std::vector<TTestGif> Files;
    TTestGif G{8, 6, Colors(4)};
    G.Background = 2;
    G.Frames = {Frame(0, 0, 8, 6, 1, 1, -1), Frame(1, 1, 4, 3, 3, 4, -1), Frame(2, 2, 5, 3, 1, 7, 0),
                Frame(0, 3, 3, 3, 3, 1, -1)};
    Files.push_back(G);
    G.Frames = {Frame(1, 1, 4, 3, 1, 2, -1), Frame(3, 0, 5, 5, 3, 2, 0), Frame(0, 0, 2, 2, 1, 1, -1),
                Frame(5, 3, 3, 3, 3, 3, 0), Frame(2, 2, 2, 2, 1, 1, -1)};
    Files.push_back(G);
    G.Frames = {Frame(0, 0, 8, 6, 1, 1, -1, Colors(4)), Frame(0, 0, 8, 6, 3, 2, -1, {qRgb(9, 9, 9), qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3)}),
                Frame(2, 1, 3, 3, 1, 2, 0, {qRgb(7, 7, 7), qRgb(8, 8, 8), qRgb(6, 6, 6), qRgb(5, 5, 5)}),
                Frame(4, 2, 4, 4, 2, 3, -1), Frame(1, 4, 6, 2, 1, 1, 1)};
    Files.push_back(G);
    for (size_t N = 0; N < Files.size(); ++N) {
        const QByteArray Bytes = BuildGif(Files[N]);
        TGIFData Playing;
        ASSERT_TRUE(Playing.LoadFromData(Bytes));
        std::vector<QImage> Played;
        for (int I = 0; I < Playing.FrameCount(); ++I)
            Played.push_back(Playing.Render(I));
        // Going backwards from a fresh load for each frame means no cache from an earlier render
        // can help the jump.
        for (int I = Playing.FrameCount() - 1; I >= 0; --I) {
            TGIFData Jumping;
            ASSERT_TRUE(Jumping.LoadFromData(Bytes));
            EXPECT_EQ(Jumping.Render(I), Played[size_t(I)]) << "file " << N << " frame " << I;
        }
    }
}

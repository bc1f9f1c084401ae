/*
 * Parses a GIF byte stream into frames of palette indices and composes any frame onto an ARGB32
 * logical screen. Loading wraps the device in a TBufferedStream and runs Parse. Parse reads the
 * header and the global colour table, then hands extension blocks to ReadExtensions and image
 * blocks to ReadFrame. ReadFrame collects the LZW sub-blocks, and DecodeLZW fills the frame's
 * index image from them. A graphic control extension waits in member state from ReadExtensions
 * until the next ReadFrame consumes it. Render reuses a one-frame cache for the cached frame or
 * the frame after it; otherwise ComposeFrame replays disposals from the first frame or from the
 * last full-screen background wipe.
 */
#include "media/GIFData.h"
#include "media/GIFBufferedStream.h"

#include "platform/Platform.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

const char *const SGIFDecodeError = "Error when decoding GIF data";

namespace {

constexpr int GIFTrailer = 0x3B;
constexpr int GIFExtension = 0x21;
constexpr int GIFImageSeparator = 0x2C;
// Codes are at most 12 bits wide, so the dictionary never holds more than 4096 entries.
constexpr int LZWTableSize = 4096;
// Bounds the length of one decoded string; DecodeLZW throws rather than grow past it.
constexpr int LZWStackLimit = 4096;

// Process-wide limits shared by every TGIFData. They start from TLimits' defaults, and atomics let
// SetLimits and a load on another thread touch them without a data race.
std::atomic<qint64> GMaxScreenPixels{TGIFData::TLimits{}.MaxScreenPixels};
std::atomic<qint64> GMaxFramePixels{TGIFData::TLimits{}.MaxFramePixels};

// True for the three bytes that may begin a top-level block; Parse skips any other byte between
// blocks.
bool IsBlockStart(int AByte)
{
    return AByte == GIFExtension || AByte == GIFImageSeparator || AByte == GIFTrailer;
}

// -1 at the end of the data.
int ReadByte(TBufferedStream &AStream)
{
    quint8 B;
    return AStream.Read(&B, 1) == 1 ? B : -1;
}

// The parser treats an exhausted stream as if the trailer followed.
int NextByte(TBufferedStream &AStream)
{
    const int B = ReadByte(AStream);
    return B < 0 ? GIFTrailer : B;
}

// Short reads leave zeros, so a truncated structure still has defined values.
void ReadFully(TBufferedStream &AStream, void *ABuffer, qint64 ACount)
{
    std::memset(ABuffer, 0, size_t(ACount));
    AStream.Read(ABuffer, ACount);
}

// Skips a chain of data sub-blocks, where each length byte is followed by that many bytes. A zero
// length or the end of data ends the chain. A block that reaches or passes the end moves the
// stream to its end, so later reads see the end of data.
void SkipSubBlocks(TBufferedStream &AStream)
{
    for (;;) {
        const int Length = ReadByte(AStream);
        if (Length <= 0)
            return;
        if (AStream.Position() + Length >= AStream.Size()) {
            AStream.Seek(0, TSeekOrigin::soEnd);
            return;
        }
        AStream.Seek(Length, TSeekOrigin::soCurrent);
    }
}

// Reads ALength RGB triples as opaque colours. Entries beyond ALength stay 0, which Draw treats as
// transparent. Every caller computes ALength as 1 << (three bits + 1), so it never exceeds the 256
// triples the buffer holds.
void ReadColorTable(TBufferedStream &AStream, TGIFPalette &APalette, int ALength)
{
    quint8 Rgb[256 * 3];
    ReadFully(AStream, Rgb, qint64(ALength) * 3);
    APalette.fill(0);
    for (int I = 0; I < ALength; ++I)
        APalette[I] = 0xFF000000u | (TAlphaColor(Rgb[I * 3]) << 16) |
                      (TAlphaColor(Rgb[I * 3 + 1]) << 8) | Rgb[I * 3 + 2];
}

// The stand-in colour table of a file without one: the index bits read as
// red 3, green 3, blue 2.
void GenerateColorTable(TGIFPalette &APalette, int ALength)
{
    APalette.fill(0);
    for (int I = 0; I < std::min(ALength, 256); ++I) {
        // Example: I = 0xB6 has red bits 5, green bits 5 and blue bits 2, giving R = 5*255/7 =
        // 182, G = 182 and B = 2*255/3 = 170.
        const TAlphaColor R = TAlphaColor((I >> 5) & 7) * 255 / 7;
        const TAlphaColor G = TAlphaColor((I >> 2) & 7) * 255 / 7;
        const TAlphaColor B = TAlphaColor(I & 3) * 255 / 3;
        APalette[I] = 0xFF000000u | (R << 16) | (G << 8) | B;
    }
}

// Fills only the part of the rectangle that lies inside AImage. If the rectangle is wholly left or
// right of the image, X1 falls below X0, and std::max turns the fill range into an empty one
// instead of a reversed one.
void FillRect(QImage &AImage, int ALeft, int ATop, int AWidth, int AHeight, TAlphaColor AColor)
{
    const int X0 = std::max(0, ALeft);
    const int Y0 = std::max(0, ATop);
    const int X1 = std::min(AImage.width(), ALeft + AWidth);
    const int Y1 = std::min(AImage.height(), ATop + AHeight);
    for (int Y = Y0; Y < Y1; ++Y) {
        auto *Line = reinterpret_cast<QRgb *>(AImage.scanLine(Y));
        std::fill(Line + X0, Line + std::max(X0, X1), AColor);
    }
}

}  // namespace

// ---------------------------------------------------------------- LZW

void DecodeLZW(const QByteArray &AData, TGIFPaletteImage &AImage, bool AInterlaced)
{
    const auto *Src = reinterpret_cast<const quint8 *>(AData.constData());
    const qint64 SrcLen = AData.size();
    if (SrcLen < 1)
        throw EGIFImageError(SGIFDecodeError);
    qint64 SrcPos = 0;
    const int MinCodeSize = Src[SrcPos++];
    if (MinCodeSize < 2 || MinCodeSize > 9)
        throw EGIFImageError(SGIFDecodeError);
    // An image with no pixels, or a buffer smaller than Width x Height, is left untouched rather
    // than written out of bounds. The check comes after the code-size test, so a bad size byte
    // still throws.
    if (AImage.Width <= 0 || AImage.Height <= 0 || qint64(AImage.Bits.size()) < AImage.Size())
        return;

    // The clear and end codes follow the literals. Example: code size 8 gives ClearCode 256,
    // EndCode 257, first free code 258 and 9-bit codes.
    const int ClearCode = 1 << MinCodeSize;
    const int EndCode = ClearCode + 1;
    int FreeCode = ClearCode + 2;
    int CodeWidth = MinCodeSize + 1;

    // Entry N of the dictionary is the string of entry Prefix[N] followed by the single index
    // Suffix[N]. Codes below ClearCode are the literals themselves.
    std::vector<quint16> Prefix(LZWTableSize, 0);
    std::vector<quint16> Suffix(LZWTableSize, 0);
    // A string is walked from its last index back to its literal, so it lands here in reverse
    // order.
    std::vector<quint16> Stack(LZWStackLimit + 1);
    for (int I = 0; I < ClearCode; ++I)
        Suffix[I] = quint16(I);

    // Codes come least significant bit first out of length-prefixed blocks.
    quint32 BitBuf = 0;
    int BitCount = 0;
    int BlockLeft = 0;
    bool DataEnded = false;
    // Returns false once the sub-block chain ends, at a zero length or when no bytes remain;
    // DataEnded then stops the main loop. Before each byte is added BitCount is below CodeWidth
    // (at most 12), so BitBuf never needs more than 19 bits.
    auto NextCode = [&](int &ACode) {
        while (BitCount < CodeWidth) {
            if (BlockLeft == 0) {
                if (SrcPos >= SrcLen || Src[SrcPos] == 0) {
                    DataEnded = true;
                    return false;
                }
                BlockLeft = Src[SrcPos++];
            }
            if (SrcPos >= SrcLen) {
                DataEnded = true;
                return false;
            }
            BitBuf |= quint32(Src[SrcPos++]) << BitCount;
            BitCount += 8;
            --BlockLeft;
        }
        // Example: at width 9 the bytes 0x01 and 0x03 give BitBuf 0x0301. The code is 0x101 = 257,
        // and 7 bits (value 1) stay for the next code.
        ACode = int(BitBuf & ((1u << CodeWidth) - 1));
        BitBuf >>= CodeWidth;
        BitCount -= CodeWidth;
        return true;
    };

    // Rows top to bottom, or the four interlace passes.
    static const int PassStart[4] = {0, 4, 2, 1};
    // Example for a 5-row image: pass 0 writes row 0, pass 1 row 4, pass 2 row 2, and pass 3 rows
    // 1 and 3.
    static const int PassStep[4] = {8, 8, 4, 2};
    const int Width = AImage.Width;
    const int Height = AImage.Height;
    quint8 *Bits = AImage.Bits.data();
    int X = 0, Y = 0, Pass = 0;
    bool Filled = false;
    // Stores one index and advances to the next pixel. Filled becomes true after the last row or
    // the last pass, and both decode loops test it, so surplus codes never write past Bits. The
    // inner while skips passes whose start row lies beyond a short image.
    auto Put = [&](quint16 AValue) {
        Bits[qint64(Y) * Width + X] = quint8(AValue);
        if (++X < Width)
            return;
        X = 0;
        if (!AInterlaced) {
            Filled = ++Y >= Height;
            return;
        }
        Y += PassStep[Pass];
        while (Y >= Height) {
            if (++Pass >= 4) {
                Filled = true;
                return;
            }
            Y = PassStart[Pass];
        }
    };

    // OldCode < 0 means no code has come since the start or the last clear. The next code is then
    // emitted as a single index, and no dictionary entry is added.
    int OldCode = -1;
    quint16 FirstChar = 0;
    int Code = 0;
    while (!Filled && !DataEnded && NextCode(Code)) {
        if (Code == ClearCode) {
            CodeWidth = MinCodeSize + 1;
            FreeCode = ClearCode + 2;
            OldCode = -1;
            continue;
        }
        if (Code == EndCode)
            break;
        if (OldCode < 0) {
            Put(quint16(Code));
            OldCode = Code;
            FirstChar = quint16(Code);
            continue;
        }
        const int InCode = Code;
        int Sp = 0;
        // A code not yet in the table stands for the previous string plus that string's own first
        // index (the KwKwK case). FirstChar is pushed first so that it comes out last, and
        // decoding continues from OldCode.
        if (Code >= FreeCode) {
            Stack[Sp++] = FirstChar;
            Code = OldCode;
        }
        // Damaged data can chain entries into a loop; the stack limit ends it.
        while (Code >= ClearCode) {
            if (Sp >= LZWStackLimit)
                throw EGIFImageError(SGIFDecodeError);
            Stack[Sp++] = Suffix[Code];
            Code = Prefix[Code];
        }
        if (Sp >= LZWStackLimit)
            throw EGIFImageError(SGIFDecodeError);
        FirstChar = Suffix[Code];
        Stack[Sp++] = FirstChar;
        // Popping restores image order; it stops as soon as the image is full.
        while (Sp > 0 && !Filled)
            Put(Stack[--Sp]);
        // The new entry is the previous string plus the first index of this one. The code width
        // grows once the next free code no longer fits, up to 12 bits. A full table stops adding
        // entries until a clear code.
        if (FreeCode < LZWTableSize) {
            Prefix[FreeCode] = quint16(OldCode);
            Suffix[FreeCode] = FirstChar;
            ++FreeCode;
            if (FreeCode >= (1 << CodeWidth) && CodeWidth < 12)
                ++CodeWidth;
        }
        // The received code, not the Code rewritten above, becomes the previous code.
        OldCode = InCode;
    }
}

// -------------------------------------------------------------- frame

void TGIFFrame::Draw(QImage &AImage) const
{
    // Clips the frame rectangle to the image. Row starts at the frame pixel under column X0, so
    // clipped columns on the left are skipped in the index data too. The Bits size check skips a
    // frame whose index image was never filled.
    const int X0 = std::max(0, FLeft);
    const int Y0 = std::max(0, FTop);
    const int X1 = std::min(AImage.width(), FLeft + FWidth);
    const int Y1 = std::min(AImage.height(), FTop + FHeight);
    if (X0 >= X1 || Y0 >= Y1 || qint64(FData.Bits.size()) < FData.Size())
        return;
    for (int Y = Y0; Y < Y1; ++Y) {
        auto *Line = reinterpret_cast<QRgb *>(AImage.scanLine(Y));
        const quint8 *Row = FData.Bits.data() + qint64(Y - FTop) * FWidth + (X0 - FLeft);
        for (int X = X0; X < X1; ++X) {
            const TAlphaColor Color = FData.Palette[*Row++];
            // Only the alpha byte is tested. Palette entries are either opaque, zero beyond the
            // colour table, or have their alpha cleared for the transparent index, so only real
            // colours are written.
            if (Color >> 24)
                Line[X] = Color;
        }
    }
}

// ----------------------------------------------------------- document

TGIFData::TLimits TGIFData::Limits()
{
    return {GMaxScreenPixels.load(), GMaxFramePixels.load()};
}

// Applies to later checks only; frames already loaded are kept.
void TGIFData::SetLimits(const TLimits &ALimits)
{
    GMaxScreenPixels = ALimits.MaxScreenPixels;
    GMaxFramePixels = ALimits.MaxFramePixels;
}

TGIFData::~TGIFData() = default;

// Returns null for an index out of range. The frame is owned by the document and lives until the
// next load or Clear.
const TGIFFrame *TGIFData::GetFrame(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FrameCount())
        return nullptr;
    return FFrames[size_t(AIndex)].get();
}

void TGIFData::ClearCache()
{
    FCachedFrame = QImage();
    FCachedIndex = -1;
}

// Resets the frames, the stored bytes, the palette and the cache, and notifies through Changed.
// LastError and the parser fields are left alone; LoadFromStream resets those itself.
void TGIFData::Clear()
{
    FFrames.clear();
    FStream.clear();
    FHeader = TGIFHeader{};
    FHasPalette = false;
    FPaletteLength = 0;
    FPalette.fill(0);
    FLoopCount = 0;
    ClearCache();
    Changed();
}

bool TGIFData::LoadFromStream(QIODevice &AStream)
{
    // Parsing seeks; a pipe or socket is read into memory first.
    if (AStream.isSequential())
        return LoadFromData(AStream.readAll());

    // Clear already calls Changed, so a load notifies twice: once empty and once loaded.
    Clear();
    FLastError.clear();
    // Running total of index-image pixels for this load, checked against MaxFramePixels in
    // ReadFrame.
    FFramePixels = 0;
    FHasGraphicControl = false;
    FAppExtensionSeen = false;
    bool Ok = true;
    // Any exception ends parsing, but frames pushed before it stay in the document.
    try {
        TBufferedStream Buffered(&AStream);
        Parse(Buffered);
    } catch (const std::bad_alloc &) {
        FLastError = QStringLiteral("Out of memory");
        Ok = false;
    } catch (const std::exception &E) {
        FLastError = QString::fromUtf8(E.what());
        Ok = false;
    }
    // The kept bytes are read from the device's start, not from where parsing began. If the device
    // cannot seek back, FStream stays empty and IsEmpty is true even though frames were read.
    if (AStream.seek(0))
        FStream = AStream.readAll();
    Changed();
    return Ok;
}

// QBuffer needs a non-const array to read, so a copy is wrapped; LoadFromStream then keeps its own
// bytes from position 0.
bool TGIFData::LoadFromData(const QByteArray &AData)
{
    QByteArray Copy(AData);
    QBuffer Buffer(&Copy);
    Buffer.open(QIODevice::ReadOnly);
    return LoadFromStream(Buffer);
}

// A file that fails to open sets LastError but leaves the current document as it was.
bool TGIFData::LoadFromFile(const QString &AFileName)
{
    QFile File(AFileName);
    if (!File.open(QIODevice::ReadOnly)) {
        FLastError = File.errorString();
        return false;
    }
    return LoadFromStream(File);
}

bool TGIFData::SaveToStream(QIODevice &AStream) const
{
    // Writes the loaded bytes unchanged; it succeeds only when the device accepted every byte.
    return AStream.write(FStream) == FStream.size();
}

bool TGIFData::SaveToFile(const QString &AFileName) const
{
    return Platform::WriteFileAtomically(AFileName, [this](QIODevice &AFile) { return SaveToStream(AFile); });
}

// Rebuilds the frames by reparsing the source's bytes rather than copying them, so the current
// limits apply. Identical byte streams skip the reload.
void TGIFData::Assign(const TGIFData &ASource)
{
    if (&ASource == this || EqualsTo(ASource))
        return;
    if (ASource.IsEmpty())
        Clear();
    else
        LoadFromData(ASource.FStream);
}

bool TGIFData::EqualsTo(const TGIFData &AData) const
{
    return FStream.size() == AData.FStream.size() && FStream == AData.FStream;
}

void TGIFData::Parse(TBufferedStream &AStream)
{
    // A short header reads as zeros, which means no global palette and a 0 x 0 screen. Any image
    // that follows then fails the size check in ReadFrame.
    ReadFully(AStream, &FHeader, sizeof(FHeader));
    FHasPalette = (FHeader.Flags & 0x80) != 0;
    // Example: flags 0x87 give a table of 1 << 8 = 256 entries. The length is computed even
    // without the table flag, because GenerateColorTable uses it.
    FPaletteLength = 1 << ((FHeader.Flags & 7) + 1);
    if (FHasPalette)
        ReadColorTable(AStream, FPalette, FPaletteLength);

    int B = NextByte(AStream);
    // The end of data reads as the trailer, so a truncated file ends the loop. Bytes that cannot
    // start a block are skipped between blocks, but a stray byte right after an image ends
    // parsing.
    while (B != GIFTrailer) {
        while (!IsBlockStart(B))
            B = NextByte(AStream);
        // ReadExtensions leaves in B the first byte after the extensions, which the image check
        // below then examines.
        if (B == GIFExtension)
            ReadExtensions(AStream, B);
        if (B == GIFImageSeparator) {
            ReadFrame(AStream);
            B = NextByte(AStream);
            if (!IsBlockStart(B))
                B = GIFTrailer;
        }
    }
}

// Handles a run of extension blocks. After each known label's data is consumed, the next byte is
// read as another label, until an unknown one appears. If that byte is 0x21, the outer loop starts
// a new extension; otherwise it goes back to Parse in AByte.
void TGIFData::ReadExtensions(TBufferedStream &AStream, int &AByte)
{
    // A graphic control from an earlier run that no image consumed is dropped here.
    FHasGraphicControl = false;
    while (AByte == GIFExtension) {
        int Label = NextByte(AStream);
        for (;;) {
            if (Label == 0xF9) {
                // Six bytes: the block size, the packed flags, two delay bytes, the transparent
                // index and the terminator. ReadFrame reads them at indices 1 to 4.
                ReadFully(AStream, FGraphicControl, sizeof(FGraphicControl));
                FHasGraphicControl = true;
            } else if (Label == 0xFF && !FAppExtensionSeen) {
                const int BlockSize = ReadByte(AStream);
                if (BlockSize >= 0 && BlockSize <= 10) {
                    // Too short for an identifier: the byte starts the sub-blocks.
                    AStream.Seek(-1, TSeekOrigin::soCurrent);
                    SkipSubBlocks(AStream);
                } else if (BlockSize > 10) {
                    char Id[11];
                    ReadFully(AStream, Id, sizeof(Id));
                    if (std::memcmp(Id, "NETSCAPE2.0", 11) == 0 || std::memcmp(Id, "ANIMEXTS1.0", 11) == 0) {
                        for (;;) {
                            const int Length = ReadByte(AStream);
                            if (Length <= 0)
                                break;
                            quint8 Block[255];
                            const qint64 Got = AStream.Read(Block, Length);
                            if (Got < Length)
                                break;
                            // Sub-block 1 carries a little-endian 16-bit loop count, so bytes 01
                            // 05 00 give 5. A later such sub-block overwrites it.
                            if (Block[0] == 1 && Length >= 3)
                                FLoopCount = Block[1] | (Block[2] << 8);
                        }
                        FAppExtensionSeen = true;
                    } else {
                        SkipSubBlocks(AStream);
                    }
                }
            } else if (Label == 0xFE || Label == 0x01 || Label == 0xFF) {
                // Comment (0xFE), plain text (0x01) and further application extensions are skipped
                // sub-block by sub-block.
                SkipSubBlocks(AStream);
            } else {
                break;
            }
            Label = NextByte(AStream);
        }
        AByte = Label;
    }
}

void TGIFData::ReadFrame(TBufferedStream &AStream)
{
    // The graphic control extension belongs to this image only.
    const bool HasControl = FHasGraphicControl;
    FHasGraphicControl = false;

    // Nine descriptor bytes: left, top, width and height as little-endian 16-bit values, then the
    // packed flags.
    quint8 D[9];
    ReadFully(AStream, D, sizeof(D));
    auto Frame = std::make_unique<TGIFFrame>();
    Frame->FLeft = D[0] | (D[1] << 8);
    Frame->FTop = D[2] | (D[3] << 8);
    Frame->FWidth = D[4] | (D[5] << 8);
    Frame->FHeight = D[6] | (D[7] << 8);
    const quint8 Packed = D[8];
    Frame->FHasLocalPal = (Packed & 0x80) != 0;
    Frame->FInterlaced = (Packed & 0x40) != 0;

    const int ScreenW = FHeader.ScreenWidth;
    const int ScreenH = FHeader.ScreenHeight;
    // A zero or oversized width or height is clamped to the screen, so width 0 on a 320-wide
    // screen becomes 320. The position is not adjusted; Draw clips instead.
    if (Frame->FWidth == 0 || Frame->FWidth > ScreenW)
        Frame->FWidth = ScreenW;
    if (Frame->FHeight == 0 || Frame->FHeight > ScreenH)
        Frame->FHeight = ScreenH;
    // Every frame takes the header's background index; RestoreColor and ComposeFrame look it up in
    // the frame's own palette.
    Frame->FBackIndex = FHeader.Background;
    if (Frame->FWidth < 1 || Frame->FHeight < 1)
        throw EGIFImageError("Invalid GIF image size");

    TGIFPaletteImage &Data = Frame->FData;
    // The palette is the local table, else a copy of the global one, else a generated table of the
    // global length.
    if (Frame->FHasLocalPal)
        ReadColorTable(AStream, Data.Palette, 1 << ((Packed & 7) + 1));
    else if (FHasPalette)
        Data.Palette = FPalette;
    else
        GenerateColorTable(Data.Palette, FPaletteLength);

    // An image that starts beyond the screen is dropped, but its data is still
    // consumed so that the blocks after it are read.
    const bool Discard = Frame->FLeft > ScreenW + 1 || Frame->FTop > ScreenH + 1;

    if (HasControl) {
        const quint8 Flags = FGraphicControl[1];
        Frame->FHasTransparency = (Flags & 1) != 0;
        Frame->FDisposal = TGIFDisposalMethod((Flags >> 2) & 7);
        if (Frame->FHasTransparency) {
            Frame->FTransIndex = FGraphicControl[4];
            // Clearing the alpha makes Draw skip these pixels. The index comes from one byte, so
            // it always lies inside the 256-entry palette.
            Data.Palette[Frame->FTransIndex] &= 0x00FFFFFFu;
        }
        const int Delay = FGraphicControl[2] | (FGraphicControl[3] << 8);
        // The delay is in hundredths of a second, so 5 becomes 50 ms; a delay of 0 becomes 65 ms.
        Frame->FDelay = Delay == 0 ? 65 : Delay * 10;
    }

    // Lzw collects the code-size byte and the sub-blocks with their length bytes, the layout
    // DecodeLZW reads. A short read truncates it, so DecodeLZW sees only the bytes that arrived.
    QByteArray Lzw;
    const int MinCodeSize = ReadByte(AStream);
    if (MinCodeSize >= 0) {
        Lzw.append(char(MinCodeSize));
        for (;;) {
            const int Length = ReadByte(AStream);
            if (Length < 0)
                break;
            Lzw.append(char(Length));
            if (Length == 0)
                break;
            const qint64 Old = Lzw.size();
            Lzw.resize(Old + Length);
            const qint64 Got = AStream.Read(Lzw.data() + Old, Length);
            if (Got < Length) {
                Lzw.resize(Old + Got);
                break;
            }
        }
    }
    // A discarded image returns here, after its data was consumed and before anything counts
    // toward the limits.
    if (Discard)
        return;

    const qint64 Pixels = qint64(Frame->FWidth) * Frame->FHeight;
    // The screen limit is checked at each image, together with the running pixel total. Exceeding
    // either throws, which ends the whole load with the text "Out of memory" in LastError.
    if (qint64(ScreenW) * ScreenH > GMaxScreenPixels.load() || FFramePixels + Pixels > GMaxFramePixels.load())
        throw EGIFImageError("Out of memory");
    Data.Width = Frame->FWidth;
    Data.Height = Frame->FHeight;
    Data.Bits.assign(size_t(Pixels), 0);

    // Data that simply runs out is not an error: the frame is kept, with the undecoded indices
    // left at 0.
    try {
        DecodeLZW(Lzw, Data, Frame->FInterlaced);
    } catch (const EGIFImageError &) {
        return;   // a damaged image is dropped; the rest of the file may be fine
    }
    FFramePixels += Pixels;
    FFrames.push_back(std::move(Frame));
}

// ---------------------------------------------------------- composing

void TGIFData::Render(int AFrameIndex, QImage &ABitmap)
{
    if (AFrameIndex < 0 || AFrameIndex >= FrameCount()) {
        ABitmap = QImage();
        return;
    }
    if (AFrameIndex == FCachedIndex && !FCachedFrame.isNull()) {
        ABitmap = FCachedFrame;   // shared until either side writes
        return;
    }
    ComposeFrame(AFrameIndex, ABitmap);
}

TAlphaColor TGIFData::RestoreColor(int AFrameIndex) const
{
    // The frame after it supplies the background colour; a transparent frame
    // restores to transparency.
    const TGIFFrame &Frame = *FFrames[size_t(AFrameIndex)];
    // The last frame has no next frame, so it also restores to transparency. The caller must pass
    // a valid index.
    if (Frame.FHasTransparency || AFrameIndex + 1 >= FrameCount())
        return 0;
    const TGIFFrame &Next = *FFrames[size_t(AFrameIndex + 1)];
    return Next.FData.Palette[size_t(Next.FBackIndex)];
}

QImage TGIFData::Render(int AFrameIndex)
{
    QImage Result;
    Render(AFrameIndex, Result);
    return Result;
}

void TGIFData::ComposeFrame(int AFrameIndex, QImage &ABitmap)
{
    // The cache is reused only for the frame right after the cached one. It is not reused when the
    // cached frame restores to previous, because the cached image already contains that frame and
    // the state before it is not kept.
    const bool FromCache = !FCachedFrame.isNull() && AFrameIndex == FCachedIndex + 1 &&
                           FFrames[size_t(FCachedIndex)]->FDisposal != dmRestorePrevious;
    if (FromCache) {
        ABitmap = FCachedFrame.copy();
    } else {
        ClearCache();
        // The screen size comes from the header. If QImage cannot allocate it, ABitmap is null and
        // the cache stays cleared.
        ABitmap = QImage(FHeader.ScreenWidth, FHeader.ScreenHeight, QImage::Format_ARGB32);
        if (ABitmap.isNull())
            return;   // too large to allocate: nothing to show
    }

    const TGIFFrame &Frame = *FFrames[size_t(AFrameIndex)];

    if (FromCache) {
        // On the cache path only the previous frame's disposal still applies. Disposals other than
        // background restore leave the cached image as it is.
        const TGIFFrame &Prev = *FFrames[size_t(AFrameIndex - 1)];
        if (Prev.FDisposal == dmRestoreBackground)
            FillRect(ABitmap, Prev.FLeft, Prev.FTop, Prev.FWidth, Prev.FHeight, RestoreColor(AFrameIndex - 1));
    } else {
        // Composing afresh gives exactly what playing from the first frame
        // gives, so a frame looks the same however it was reached: the
        // screen starts as the first frame found it, restored areas take the
        // colour the cache path uses, and reserved disposals leave the frame
        // like dmLeave.
        //
        // A full-screen frame that restores the background wipes everything
        // before it, so composing can start after it.
        int Start = 0;
        // Index 0 is never chosen as a start, nor is the requested frame. Example: with frames 0
        // to 5 and frame 3 a full-screen background restore, rendering 5 fills with
        // RestoreColor(3), draws frame 4, then frame 5.
        for (int I = AFrameIndex - 1; I > 0; --I) {
            const TGIFFrame &F = *FFrames[size_t(I)];
            if (F.FDisposal == dmRestoreBackground && F.FLeft == 0 && F.FTop == 0 &&
                F.FWidth >= FHeader.ScreenWidth && F.FHeight >= FHeader.ScreenHeight) {
                Start = I;
                break;
            }
        }
        if (Start > 0) {
            ABitmap.fill(RestoreColor(Start));
            ++Start;
        } else {
            const TGIFFrame &First = *FFrames[0];
            // Without such a frame, the screen starts in the first frame's background colour, or
            // transparent if the first frame has transparency.
            ABitmap.fill(First.FHasTransparency ? 0 : First.FData.Palette[size_t(First.FBackIndex)]);
        }
        for (int I = Start; I < AFrameIndex; ++I) {
            const TGIFFrame &F = *FFrames[size_t(I)];
            // Replays each earlier frame's state after its own disposal. A background restore
            // leaves its rectangle in the restore colour, a restore-previous frame leaves nothing,
            // and any other value leaves the frame drawn.
            if (F.FDisposal == dmRestoreBackground)
                FillRect(ABitmap, F.FLeft, F.FTop, F.FWidth, F.FHeight, RestoreColor(I));
            else if (F.FDisposal != dmRestorePrevious)
                F.Draw(ABitmap);
        }
    }
    Frame.Draw(ABitmap);
    // The result is cached as a shared image, and the next call for the following frame continues
    // from it.
    FCachedFrame = ABitmap;
    FCachedIndex = AFrameIndex;
}

/*
 * Serialises a TTestGif description into the bytes of a GIF89a file. BuildGif writes the header
 * and screen descriptor and an optional global table padded to a power of two. Then, for each
 * TTestFrame, it writes an optional graphic control extension, the image descriptor, an optional
 * local table, and either RawData or the LZW stream of the frame's pixels. EncodeLZW turns pixel
 * indices into (code, width) pairs, PackCodes packs these into bytes and SubBlocks splits the
 * bytes into length-prefixed blocks. InterlaceOrder reorders the rows first when a frame is
 * interlaced.
 */
#pragma once
// Builds GIF files for the decoder tests: a real LZW encoder (so that table
// growth, full tables and the KwKwK case occur), interlacing, local and global
// colour tables, graphic control and other extensions, and raw code streams
// for damaged data.

#include <QByteArray>
#include <QRgb>
#include <map>
#include <utility>
#include <vector>

// One image block. InterlaceOrder reads exactly Width x Height entries of Pixels, and each index
// must be below 1 << code size because EncodeLZW writes indices as literal codes.
struct TTestFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<quint8> Pixels;          // Width x Height indices, rows top to bottom
    bool Interlaced = false;
    std::vector<QRgb> LocalPalette;      // empty: none; 2, 4, ... 256 entries
    bool Control = true;                 // write a graphic control extension
    // Only the low three bits are written, shifted into bits 2 to 4 of the control block's packed
    // byte.
    int Disposal = 0;
    // Written as a little-endian 16-bit word in hundredths of a second.
    int DelayCs = 10;
    int TransIndex = -1;                 // -1: no transparency
    int MinCodeSize = 0;                 // 0: from the palette size
    bool DeferredClear = false;          // keep coding with a full table
    QByteArray RawData;                  // replaces code size + sub-blocks
};

struct TTestGif {
    int Width = 0, Height = 0;
    std::vector<QRgb> GlobalPalette;     // empty: none
    int GlobalSizeBits = -1;             // header size bits without a table; -1: from the table
    // Written as one byte and never checked against the palette.
    int Background = 0;
    bool Netscape = false;
    QByteArray Extra;                    // bytes written before the first image
    std::vector<TTestFrame> Frames;
    bool Trailer = true;
};

// Finds the smallest N with 2^(N+1) >= ACount, which is the value of a GIF table's size field: 2
// or fewer entries give 0, 3 or 4 give 1, 256 gives 7.
inline int PaletteBits(size_t ACount)
{
    int Bits = 0;
    while ((size_t(1) << (Bits + 1)) < ACount)
        ++Bits;
    return Bits;
}

// Packs codes of the given widths, least significant bit first.
inline QByteArray PackCodes(const std::vector<std::pair<int, int>> &ACodes)
{
    QByteArray Out;
    quint32 Bits = 0;
    int Count = 0;
    for (auto [Code, Width] : ACodes) {
        // Codes are at most 12 bits wide and at most 7 bits are left over from earlier codes, so
        // the 32-bit buffer cannot overflow. Example: (4, 3) then (1, 3) gives 4 | 1 << 3 = 12 in
        // six bits, which is flushed at the end as the byte 0x0C.
        Bits |= quint32(Code) << Count;
        Count += Width;
        while (Count >= 8) {
            Out.append(char(Bits & 0xFF));
            Bits >>= 8;
            Count -= 8;
        }
    }
    // The last partial byte is padded with zero bits.
    if (Count > 0)
        Out.append(char(Bits & 0xFF));
    return Out;
}

// Splits the data into blocks of at most 255 bytes, each after its length byte, and ends with a
// zero-length block. For example, 600 bytes become blocks of 255, 255 and 90, then 0; empty data
// gives only the terminator.
inline QByteArray SubBlocks(const QByteArray &AData)
{
    QByteArray Out;
    for (qsizetype I = 0; I < AData.size(); I += 255) {
        const QByteArray Chunk = AData.mid(I, 255);
        Out.append(char(Chunk.size()));
        Out.append(Chunk);
    }
    Out.append('\0');
    return Out;
}

// Code size byte and sub-blocks of the LZW encoding of AIndices.
inline QByteArray EncodeLZW(const std::vector<quint8> &AIndices, int AMinCodeSize, bool ADeferredClear = false)
{
    // Codes below Clear stand for the pixel values themselves. With a minimum size of 2, Clear is
    // 4, End is 5, the first free code is 6 and codes start 3 bits wide.
    const int Clear = 1 << AMinCodeSize, End = Clear + 1;
    int Width = AMinCodeSize + 1, Next = End + 1;
    // Maps a known string (its code) followed by one more index to the code of the longer string.
    std::map<std::pair<int, int>, int> Table;
    std::vector<std::pair<int, int>> Codes;
    Codes.push_back({Clear, Width});
    int Current = -1;
    // Greedy longest match: Current grows while the string plus Value is known. At the first
    // unknown pair, Current's code is written and the pair becomes the next table code.
    for (quint8 Value : AIndices) {
        if (Current < 0) {
            Current = Value;
            continue;
        }
        auto It = Table.find({Current, Value});
        if (It != Table.end()) {
            Current = It->second;
            continue;
        }
        Codes.push_back({Current, Width});
        if (Next < 4096) {
            Table[{Current, Value}] = Next++;
            // Width grows once Next passes 1 << Width, and stops at 12. With a minimum size of 2,
            // adding code 8 makes Next 9 and widens codes to 4 bits.
            if (Next > (1 << Width) && Width < 12)
                ++Width;
        } else if (!ADeferredClear) {
            Codes.push_back({Clear, Width});
            Table.clear();
            Width = AMinCodeSize + 1;
            Next = End + 1;
        }
        Current = Value;
    }
    // Empty input writes only Clear and End.
    if (Current >= 0)
        Codes.push_back({Current, Width});
    Codes.push_back({End, Width});
    QByteArray Out;
    Out.append(char(AMinCodeSize));
    Out.append(SubBlocks(PackCodes(Codes)));
    return Out;
}

// Writes a little-endian 16-bit value; only the low 16 bits of AValue are kept.
inline void AppendWord(QByteArray &AOut, int AValue)
{
    AOut.append(char(AValue & 0xFF));
    AOut.append(char((AValue >> 8) & 0xFF));
}

// Writes three bytes per entry in red, green, blue order; alpha is dropped.
inline void AppendPalette(QByteArray &AOut, const std::vector<QRgb> &APalette)
{
    for (QRgb C : APalette) {
        AOut.append(char(qRed(C)));
        AOut.append(char(qGreen(C)));
        AOut.append(char(qBlue(C)));
    }
}

inline std::vector<quint8> InterlaceOrder(const std::vector<quint8> &APixels, int AWidth, int AHeight)
{
    std::vector<quint8> Out;
    // Row order is 0, 8, 16…, then 4, 12…, then 2, 6, 10…, then 1, 3, 5…; for a height of 5 this
    // gives 0, 4, 2, 1, 3.
    static const int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
    for (int Pass = 0; Pass < 4; ++Pass)
        for (int Y = Start[Pass]; Y < AHeight; Y += Step[Pass])
            Out.insert(Out.end(), APixels.begin() + Y * AWidth, APixels.begin() + (Y + 1) * AWidth);
    return Out;
}

inline QByteArray BuildGif(const TTestGif &AGif)
{
    QByteArray Out("GIF89a");
    AppendWord(Out, AGif.Width);
    AppendWord(Out, AGif.Height);
    int Flags = 0;
    if (!AGif.GlobalPalette.empty())
        Flags = 0x80 | PaletteBits(AGif.GlobalPalette.size());
    else if (AGif.GlobalSizeBits >= 0)
        Flags = AGif.GlobalSizeBits & 7;
    Out.append(char(Flags));
    Out.append(char(AGif.Background));
    // The pixel aspect ratio byte is left at 0.
    Out.append('\0');
    if (!AGif.GlobalPalette.empty()) {
        std::vector<QRgb> Padded = AGif.GlobalPalette;
        // Pads with zero (black) entries up to the size the field declares, so 5 colours become 8.
        Padded.resize(size_t(2) << PaletteBits(Padded.size()), 0);
        AppendPalette(Out, Padded);
    }
    if (AGif.Netscape)
        Out.append(QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x05\x00\x00", 19));
    Out.append(AGif.Extra);
    for (const TTestFrame &F : AGif.Frames) {
        if (F.Control) {
            Out.append("\x21\xF9\x04", 3);
            // Bit 0 flags transparency; without it the index byte is written as 0.
            Out.append(char(((F.Disposal & 7) << 2) | (F.TransIndex >= 0 ? 1 : 0)));
            AppendWord(Out, F.DelayCs);
            Out.append(char(F.TransIndex >= 0 ? F.TransIndex : 0));
            Out.append('\0');
        }
        Out.append('\x2C');
        AppendWord(Out, F.Left);
        AppendWord(Out, F.Top);
        AppendWord(Out, F.Width);
        AppendWord(Out, F.Height);
        // Bit 6 marks the frame as interlaced; bit 7 marks a local table and carries its size
        // field.
        int Packed = F.Interlaced ? 0x40 : 0;
        if (!F.LocalPalette.empty())
            Packed |= 0x80 | PaletteBits(F.LocalPalette.size());
        Out.append(char(Packed));
        if (!F.LocalPalette.empty()) {
            std::vector<QRgb> Padded = F.LocalPalette;
            Padded.resize(size_t(2) << PaletteBits(Padded.size()), 0);
            AppendPalette(Out, Padded);
        }
        if (!F.RawData.isEmpty()) {
            // RawData must bring its own code size byte and sub-blocks, because nothing is added
            // around it.
            Out.append(F.RawData);
            continue;
        }
        int CodeSize = F.MinCodeSize;
        // Takes the size from the palette in use: 2 entries give 2, 16 give 4, 256 give 8, and
        // with neither palette the size is 2.
        if (CodeSize == 0) {
            const size_t Entries = !F.LocalPalette.empty() ? F.LocalPalette.size() : AGif.GlobalPalette.size();
            CodeSize = std::max(2, PaletteBits(Entries) + 1);
        }
        const std::vector<quint8> Order = F.Interlaced ? InterlaceOrder(F.Pixels, F.Width, F.Height) : F.Pixels;
        Out.append(EncodeLZW(Order, CodeSize, F.DeferredClear));
    }
    // Appends the trailer byte, unless Trailer is off to build a truncated file.
    if (AGif.Trailer)
        Out.append('\x3B');
    return Out;
}

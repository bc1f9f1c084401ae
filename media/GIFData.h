#pragma once
// The GIF document: parsing (header, colour tables, extensions, LZW), the
// frames with their index images, and composing a frame onto the logical
// screen with a one-frame cache. Depends on QtGui only (QImage), never on
// widgets, so that the fuzz target can link it alone.
//
// Input is untrusted: every read is bounded, short data reads as zeros or as
// the trailer, and the memory a document may take is limited (SetLimits).

#include "media/AlphaColor.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

class TBufferedStream;

class EGIFImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#pragma pack(push, 1)
struct TGIFHeader {
    char Signature[3];   // "GIF"
    char Version[3];     // "89a" or "87a"
    quint16 ScreenWidth;
    quint16 ScreenHeight;
    quint8 Flags;        // bit 7 global colour table, bits 0-2 its size
    quint8 Background;   // background colour index
    quint8 AspectRatio;
};
#pragma pack(pop)
static_assert(sizeof(TGIFHeader) == 13);

enum TGIFDisposalMethod : quint8 {
    dmNoRemoval = 0,
    dmLeave = 1,
    dmRestoreBackground = 2,
    dmRestorePrevious = 3,
    dmReserved4 = 4,
    dmReserved5 = 5,
    dmReserved6 = 6,
    dmReserved7 = 7
};

using TGIFPalette = std::array<TAlphaColor, 256>;

// One palette index byte per pixel, rows top to bottom.
struct TGIFPaletteImage {
    int Width = 0;
    int Height = 0;
    qint64 Size() const { return qint64(Width) * Height; }
    std::vector<quint8> Bits;
    TGIFPalette Palette{};   // zero (transparent) beyond the colour table
};

extern const char *const SGIFDecodeError;   // "Error when decoding GIF data"

// Decodes GIF LZW data (minimum code size byte followed by data sub-blocks)
// into AImage.Bits, which must already hold Width x Height bytes. Throws
// EGIFImageError with SGIFDecodeError for a code size outside 2..9 or a
// string longer than the output stack. Running out of data is not an error.
void DecodeLZW(const QByteArray &AData, TGIFPaletteImage &AImage, bool AInterlaced);

class TGIFFrame {
public:
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    TGIFDisposalMethod Disposal() const { return FDisposal; }
    int Delay() const { return FDelay; }              // milliseconds
    bool HasTransparency() const { return FHasTransparency; }
    bool HasLocalPalette() const { return FHasLocalPal; }
    bool Interlaced() const { return FInterlaced; }
    int TransparentIndex() const { return FTransIndex; }
    int BackgroundIndex() const { return FBackIndex; }
    const TGIFPaletteImage &Data() const { return FData; }

    // Writes the frame at (Left, Top) onto AImage (ARGB32), clipped; pixels
    // whose palette colour has alpha 0 leave AImage unchanged.
    void Draw(QImage &AImage) const;

private:
    friend class TGIFData;
    bool FHasLocalPal = false;
    bool FInterlaced = false;
    int FTransIndex = 0;
    int FBackIndex = 0;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TGIFDisposalMethod FDisposal = dmNoRemoval;
    int FDelay = 0;
    bool FHasTransparency = false;
    TGIFPaletteImage FData;
};

class TGIFData {
public:
    // Limits on what one document may allocate. A logical screen beyond
    // MaxScreenPixels, or frames whose index images together exceed
    // MaxFramePixels, fail the load like an allocation failure.
    struct TLimits {
        qint64 MaxScreenPixels = qint64(1) << 25;
        qint64 MaxFramePixels = qint64(1) << 29;
    };
    static TLimits Limits();
    static void SetLimits(const TLimits &ALimits);

    TGIFData() = default;
    virtual ~TGIFData();
    TGIFData(const TGIFData &) = delete;
    TGIFData &operator=(const TGIFData &) = delete;

    // Loading reads from the device's current position; the kept bytes are the
    // whole device from its start. False with LastError() when the load
    // stopped on an error; the frames read until then remain.
    bool LoadFromStream(QIODevice &AStream);
    bool LoadFromData(const QByteArray &AData);
    bool LoadFromFile(const QString &AFileName);
    bool SaveToStream(QIODevice &AStream) const;
    bool SaveToFile(const QString &AFileName) const;
    QString LastError() const { return FLastError; }

    void Clear();
    void Assign(const TGIFData &ASource);
    bool EqualsTo(const TGIFData &AData) const;
    bool IsEmpty() const { return FStream.isEmpty(); }
    const QByteArray &Bytes() const { return FStream; }

    const TGIFHeader &Header() const { return FHeader; }
    int ScreenWidth() const { return FHeader.ScreenWidth; }
    int ScreenHeight() const { return FHeader.ScreenHeight; }
    bool HasPalette() const { return FHasPalette; }
    int PaletteLength() const { return FPaletteLength; }
    const TGIFPalette &Palette() const { return FPalette; }
    int LoopCount() const { return FLoopCount; }   // read, not used for playing

    int FrameCount() const { return int(FFrames.size()); }
    const TGIFFrame *GetFrame(int AIndex) const;

    // The composed frame on the logical screen (ARGB32, not premultiplied);
    // a 0 x 0 image for an index out of range.
    void Render(int AFrameIndex, QImage &ABitmap);
    QImage Render(int AFrameIndex);
    int CachedIndex() const { return FCachedIndex; }

protected:
    // Called after the document was loaded or cleared.
    virtual void Changed() {}

private:
    void Parse(TBufferedStream &AStream);
    void ReadExtensions(TBufferedStream &AStream, int &AByte);
    void ReadFrame(TBufferedStream &AStream);
    void ComposeFrame(int AFrameIndex, QImage &ABitmap);
    // The colour a dmRestoreBackground frame leaves behind.
    TAlphaColor RestoreColor(int AFrameIndex) const;
    void ClearCache();

    QByteArray FStream;
    TGIFHeader FHeader{};
    std::vector<std::unique_ptr<TGIFFrame>> FFrames;
    QImage FCachedFrame;
    int FCachedIndex = -1;
    bool FHasPalette = false;
    int FPaletteLength = 0;
    TGIFPalette FPalette{};
    int FLoopCount = 0;
    QString FLastError;

    // Parser state: the pending graphic control extension and whether the
    // first application extension was seen.
    bool FHasGraphicControl = false;
    quint8 FGraphicControl[6] = {};
    bool FAppExtensionSeen = false;
    qint64 FFramePixels = 0;
};

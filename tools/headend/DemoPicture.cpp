/*
 * Produces PNG files by hand so the head-end needs no imaging library. EncodePng wraps raw RGB
 * rows into the signature, IHDR, IDAT and IEND chunks, using Crc32 for each chunk's checksum and
 * qCompress for the zlib stream. DemoLogoPng and DemoPicturePng seed Mix with a number and draw
 * pixels from that hash, so the same id always yields the same bytes.
 */
#include "DemoPicture.h"

#include <QtEndian>
#include <cmath>

namespace {

uint32_t Crc32(const QByteArray &AData)
{
    // The 256-entry table is filled once by the static initialiser below; static initialisation
    // runs once even when several threads call in at the same time.
    static uint32_t table[256];
    static bool ready = [] {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return true;
    }();
    (void)ready;
    // The register starts all ones and is inverted at the end, the form of CRC that PNG chunk
    // checksums use.
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : AData)
        c = table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG stores all its integers big-endian, whatever the host order.
void AppendBE32(QByteArray &AOut, uint32_t AValue)
{
    uchar b[4];
    qToBigEndian(AValue, b);
    AOut.append(reinterpret_cast<const char *>(b), 4);
}

void AppendChunk(QByteArray &AOut, const char *AType, const QByteArray &AData)
{
    // The length field counts only the data, not the type or the CRC.
    AppendBE32(AOut, static_cast<uint32_t>(AData.size()));
    // The CRC covers the type and the data together, so both are gathered into one buffer first.
    QByteArray typed(AType, 4);
    typed += AData;
    AOut += typed;
    AppendBE32(AOut, Crc32(typed));
}

uint64_t Mix(uint64_t AValue)
{
    // splitmix64: cheap, well spread, the same on every run.
    AValue += 0x9E3779B97F4A7C15ull;
    AValue = (AValue ^ (AValue >> 30)) * 0xBF58476D1CE4E5B9ull;
    AValue = (AValue ^ (AValue >> 27)) * 0x94D049BB133111EBull;
    return AValue ^ (AValue >> 31);
}

struct TColour {
    int R, G, B;
};

TColour ColourOf(uint64_t AHash)
{
    // Each component is a hash byte reduced modulo 180 and lifted by 40, so it lies in 40..219.
    // For example, byte 200 gives 200 % 180 + 40 = 60. No colour is near black or white, and the
    // ring factor further down cannot push a value past 255.
    return {static_cast<int>(40 + (AHash & 0xFF) % 180), static_cast<int>(40 + ((AHash >> 8) & 0xFF) % 180),
            static_cast<int>(40 + ((AHash >> 16) & 0xFF) % 180)};
}

} // namespace

QByteArray EncodePng(int AWidth, int AHeight, const std::vector<uint8_t> &ARgb)
{
    QByteArray raw;
    // Precondition: ARgb holds at least AWidth * AHeight * 3 bytes. Each PNG row is one filter
    // byte followed by the row's pixels.
    raw.reserve(AHeight * (AWidth * 3 + 1));
    for (int y = 0; y < AHeight; ++y) {
        raw.append('\0');  // filter type "none"
        raw.append(reinterpret_cast<const char *>(ARgb.data() + static_cast<size_t>(y) * AWidth * 3), AWidth * 3);
    }
    // qCompress writes a zlib stream behind a four-byte length of its own.
    const QByteArray zlib = qCompress(raw, 6).mid(4);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    AppendBE32(header, static_cast<uint32_t>(AWidth));
    AppendBE32(header, static_cast<uint32_t>(AHeight));
    header.append(char(8));  // bit depth
    header.append(char(2));  // colour type RGB
    header.append(char(0));  // compression
    header.append(char(0));  // filter
    header.append(char(0));  // no interlace
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", zlib);
    AppendChunk(png, "IEND", QByteArray());
    return png;
}

QByteArray DemoLogoPng(int64_t AId)
{
    // The logo is 220 x 132 pixels. The plate colour comes from the low hash bits, and the stripe
    // colour from bits moved 24 places on, so the two colours differ independently.
    const int w = 220, h = 132;
    const uint64_t hash = Mix(static_cast<uint64_t>(AId));
    const TColour plate = ColourOf(hash);
    const TColour stripe = ColourOf(hash >> 24);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    const int radius = 18;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // Outside the rounded corners stays white.
            const int cx = x < radius ? radius - x : (x >= w - radius ? x - (w - radius - 1) : 0);
            const int cy = y < radius ? radius - y : (y >= h - radius ? y - (h - radius - 1) : 0);
            if (cx * cx + cy * cy > radius * radius) {
                p[0] = p[1] = p[2] = 255;
                continue;
            }
            // The bands run diagonally and are 22 pixels wide; every fourth one takes the stripe
            // colour. hash % 40 shifts the band phase per channel.
            const bool band = ((x + y * 2 + static_cast<int>(hash % 40)) / 22) % 4 == 0;
            const TColour c = band ? stripe : plate;
            p[0] = static_cast<uint8_t>(c.R);
            p[1] = static_cast<uint8_t>(c.G);
            p[2] = static_cast<uint8_t>(c.B);
        }
    }
    return EncodePng(w, h, rgb);
}

QByteArray DemoPicturePng(int64_t AChannel, int64_t ASerial)
{
    const int w = 320, h = 180;
    // The channel is multiplied before the serial is added, so that neighbouring channels with
    // small serials get different seeds.
    const uint64_t hash = Mix(static_cast<uint64_t>(AChannel) * 1000003ull + static_cast<uint64_t>(ASerial));
    const TColour a = ColourOf(hash);
    const TColour b = ColourOf(hash >> 24);
    // The centre of the ring pattern comes from the top hash bits and falls anywhere within the
    // picture.
    const int cx = static_cast<int>((hash >> 40) % w), cy = static_cast<int>((hash >> 48) % h);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // t runs from 0 at the top-left corner to (319 + 179) / 500 = 0.996 at the
            // bottom-right, blending colour a into colour b.
            const double t = (x + y) / double(w + h);
            const double d = std::sqrt(double((x - cx) * (x - cx) + (y - cy) * (y - cy)));
            // The ring factor swings between 0.70 and 1.00 with the distance from the centre,
            // which draws concentric darker rings about 57 pixels apart.
            const double ring = 0.85 + 0.15 * std::cos(d / 9.0);
            uint8_t *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(std::lround((a.R + (b.R - a.R) * t) * ring));
            p[1] = static_cast<uint8_t>(std::lround((a.G + (b.G - a.G) * t) * ring));
            p[2] = static_cast<uint8_t>(std::lround((a.B + (b.B - a.B) * t) * ring));
        }
    }
    return EncodePng(w, h, rgb);
}

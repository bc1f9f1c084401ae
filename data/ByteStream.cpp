#include "data/ByteStream.h"

#include <QStringEncoder>
#include <QtEndian>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool TByteReader::Take(void *ATarget, qsizetype ACount)
{
    if (FFailed || ACount > FSize - FPos) {
        Fail();
        std::memset(ATarget, 0, static_cast<size_t>(ACount));
        return false;
    }
    std::memcpy(ATarget, FData + FPos, static_cast<size_t>(ACount));
    FPos += ACount;
    return true;
}

uint8_t TByteReader::ReadU8()
{
    uint8_t v;
    Take(&v, 1);
    return v;
}

uint16_t TByteReader::ReadU16()
{
    uint16_t v;
    Take(&v, 2);
    return qFromLittleEndian(v);
}

uint32_t TByteReader::ReadU32()
{
    uint32_t v;
    Take(&v, 4);
    return qFromLittleEndian(v);
}

int32_t TByteReader::ReadI32()
{
    return static_cast<int32_t>(ReadU32());
}

int64_t TByteReader::ReadI64()
{
    uint64_t v;
    Take(&v, 8);
    return static_cast<int64_t>(qFromLittleEndian(v));
}

double TByteReader::ReadDouble()
{
    uint64_t bits;
    Take(&bits, 8);
    bits = qFromLittleEndian(bits);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

QString TByteReader::ReadString()
{
    return DecodeString(ReadI32());
}

QString TByteReader::ReadString(TTextMemory &AMemory)
{
    const int32_t n = ReadI32();
    if (FFailed || n <= 0 || n > FSize - FPos)
        return DecodeString(n);
    const char *const bytes = FData + FPos;
    if (const QString *known = AMemory.Find(bytes, n)) {
        FPos += n;
        return *known;
    }
    const QString text = DecodeString(n);
    if (!FFailed)
        AMemory.Remember(bytes, n, text);
    return text;
}

QString TByteReader::DecodeString(int32_t ACount)
{
    const int32_t n = ACount;
    if (FFailed || n <= 0)
        return QString();
    if (n > FSize - FPos) {
        Fail();
        return QString();
    }
    const char *const bytes = FData + FPos;
    // The plain conversion is the fastest and already replaces what is not
    // UTF-8; it would drop a leading U+FEFF, which is text here.
    if (FLenientText && !(n >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF')) {
        FPos += n;
        return QString::fromUtf8(bytes, n);
    }
    QString text = FDecoder.decode(QByteArrayView(bytes, n));
    if (FDecoder.hasError()) {
        if (!FLenientText) {
            Fail();
            return QString();
        }
        // The replacement characters are in the text; the next text starts
        // with a clean slate.
        FDecoder.resetState();
    }
    FPos += n;
    return text;
}

const QString *TTextMemory::Find(const char *ABytes, int32_t ASize) const
{
    for (const TEntry &e : FEntries)
        if (e.Size == ASize && std::memcmp(e.Bytes, ABytes, static_cast<size_t>(ASize)) == 0)
            return &e.Text;
    return nullptr;
}

void TTextMemory::Remember(const char *ABytes, int32_t ASize, const QString &AText)
{
    TEntry &e = FEntries[FNext];
    e.Bytes = ABytes;
    e.Size = ASize;
    e.Text = AText;
    FNext = (FNext + 1) % Size;
}

void TByteReader::Skip(qsizetype ACount)
{
    if (FFailed || ACount < 0 || ACount > FSize - FPos) {
        Fail();
        return;
    }
    FPos += ACount;
}

void TByteReader::SkipString()
{
    const int32_t n = ReadI32();
    if (n > 0)
        Skip(n);
}

void TByteWriter::WriteU16(uint16_t AValue)
{
    const uint16_t v = qToLittleEndian(AValue);
    Put(&v, 2);
}

void TByteWriter::WriteU32(uint32_t AValue)
{
    const uint32_t v = qToLittleEndian(AValue);
    Put(&v, 4);
}

void TByteWriter::WriteI32(int32_t AValue)
{
    WriteU32(static_cast<uint32_t>(AValue));
}

void TByteWriter::WriteI64(int64_t AValue)
{
    const uint64_t v = qToLittleEndian(static_cast<uint64_t>(AValue));
    Put(&v, 8);
}

void TByteWriter::WriteDouble(double AValue)
{
    uint64_t bits;
    std::memcpy(&bits, &AValue, 8);
    bits = qToLittleEndian(bits);
    Put(&bits, 8);
}

namespace {

// UTF-8 of text without surrogates, written to ATarget (room for three bytes
// a unit); the end of what was written, or nullptr at the first surrogate.
// Guide texts are mostly ASCII with an umlaut here and there: eight ASCII
// units at a time, the rest one by one.
char *EncodeWithoutSurrogates(const char16_t *AFrom, const char16_t *ATo, char *ATarget)
{
    const char16_t *u = AFrom;
    char *out = ATarget;
    while (u < ATo) {
#if defined(__SSE2__)
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (ATo - u >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
            u += 8;
            out += 8;
        }
        if (u == ATo)
            break;
#endif
        const char16_t c = *u++;
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return nullptr;
        } else {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

void TByteWriter::WriteString(const QString &AText)
{
    if (AText.isEmpty()) {
        WriteI32(0);
        return;
    }
    // Encode straight into the file buffer: a temporary per text is a
    // noticeable share of saving a full guide.
    const qsizetype start = FTarget.size();
    FTarget.resize(start + 4 + AText.size() * 3);
    char *const text = FTarget.data() + start + 4;
    // constData, not utf16: that one may give a string of raw data its own
    // terminated copy, a write through a const reference.
    const char16_t *const units = reinterpret_cast<const char16_t *>(AText.constData());
    char *end = EncodeWithoutSurrogates(units, units + AText.size(), text);
    if (!end) {
        // Pairs and the replacement of a lone half: the bytes the files
        // have always had, from Qt's encoder.
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        end = encoder.appendToBuffer(text, AText);
    }
    const qsizetype count = end - text;
    FTarget.resize(start + 4 + count);
    PatchI32(start, static_cast<int32_t>(count));
}

void TByteWriter::PatchI32(qsizetype APos, int32_t AValue)
{
    const uint32_t v = qToLittleEndian(static_cast<uint32_t>(AValue));
    std::memcpy(FTarget.data() + APos, &v, 4);
}

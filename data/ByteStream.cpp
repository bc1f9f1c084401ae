#include "data/ByteStream.h"

#include <QStringEncoder>
#include <QtEndian>
#include <cstring>

bool IsValidUtf8(const char *AData, qsizetype ASize)
{
    const auto *p = reinterpret_cast<const unsigned char *>(AData);
    const unsigned char *const end = p + ASize;
    while (p < end) {
        // Guide texts are mostly ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t cp;
        uint32_t minimum;
        if ((c & 0xE0) == 0xC0) {
            extra = 1; cp = c & 0x1F; minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2; cp = c & 0x0F; minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3; cp = c & 0x07; minimum = 0x10000;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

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
    const int32_t n = ReadI32();
    if (FFailed || n <= 0)
        return QString();
    if (n > FSize - FPos) {
        Fail();
        return QString();
    }
    const char *text = FData + FPos;
    if (!IsValidUtf8(text, n)) {
        Fail();
        return QString();
    }
    FPos += n;
    return QString::fromUtf8(text, n);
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
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char *const end = encoder.appendToBuffer(text, AText);
    const qsizetype count = end - text;
    FTarget.resize(start + 4 + count);
    PatchI32(start, static_cast<int32_t>(count));
}

void TByteWriter::PatchI32(qsizetype APos, int32_t AValue)
{
    const uint32_t v = qToLittleEndian(static_cast<uint32_t>(AValue));
    std::memcpy(FTarget.data() + APos, &v, 4);
}

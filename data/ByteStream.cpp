#include "data/ByteStream.h"

#include <QStringEncoder>
#include <QtEndian>
#include <cstring>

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

#pragma once
// Little-endian records of the program's binary files ("epgbuffer.db",
// "smartepg.db"): fixed-size numbers and string records (signed 32-bit byte
// count, then UTF-8 without terminator).
//
// The reader never reads past its data and never trusts a count: a short
// record, a string longer than what is left or bytes that are not UTF-8 mark
// it failed, and from then on every read gives zero or an empty text. Callers
// check Failed() once per record instead of after each field. A lenient reader
// decodes bytes that are not UTF-8 as replacement characters instead.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <cstdint>

class TByteReader {
public:
    TByteReader(const char *AData, qsizetype ASize) : FData(AData), FSize(ASize) {}
    explicit TByteReader(const QByteArray &AData) : FData(AData.constData()), FSize(AData.size()) {}

    qsizetype Pos() const { return FPos; }
    qsizetype Size() const { return FSize; }
    qsizetype Remaining() const { return FSize - FPos; }
    bool AtEnd() const { return FPos >= FSize; }
    bool Failed() const { return FFailed; }
    void Fail() { FFailed = true; FPos = FSize; }

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    int32_t ReadI32();
    int64_t ReadI64();
    double ReadDouble();
    // A count of 0 or less is the empty text with no bytes following.
    QString ReadString();
    // The same, remembering the last few texts read through AMemory: a
    // record with the very bytes of one of them shares its text instead of
    // decoding a copy. AMemory must not outlive the reader's data.
    QString ReadString(class TTextMemory &AMemory);
    // Moves past ACount bytes, or past one string record, without decoding;
    // running past the end marks the reader failed as a read would.
    void Skip(qsizetype ACount);
    void SkipString();
    // Lenient: bytes that are not UTF-8 become replacement characters instead
    // of failing the reader (a damaged title costs only that text).
    void SetLenientText(bool AValue) { FLenientText = AValue; }

private:
    bool Take(void *ATarget, qsizetype ACount);
    // The text of a record whose count ACount was read already.
    QString DecodeString(int32_t ACount);

    const char *FData;
    qsizetype FSize;
    qsizetype FPos = 0;
    bool FFailed = false;
    bool FLenientText = false;
    // Validates while it decodes (overlong forms, surrogates and cut
    // sequences are errors); a leading U+FEFF is text, not a marker.
    QStringDecoder FDecoder{QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

// The texts a reader read last for one field, with the bytes they came from:
// titles and rights repeat from record to record and are then kept once.
class TTextMemory {
public:
    // The remembered text of exactly these bytes, or nullptr.
    const QString *Find(const char *ABytes, int32_t ASize) const;
    void Remember(const char *ABytes, int32_t ASize, const QString &AText);

private:
    static constexpr int Size = 16;
    struct TEntry {
        const char *Bytes = nullptr;
        int32_t Size = -1;
        QString Text;
    };
    TEntry FEntries[Size];
    int FNext = 0;   // the entry the next text replaces
};

class TByteWriter {
public:
    explicit TByteWriter(QByteArray &ATarget) : FTarget(ATarget) {}

    qsizetype Size() const { return FTarget.size(); }
    void WriteU8(uint8_t AValue) { Put(&AValue, 1); }
    void WriteU16(uint16_t AValue);
    void WriteU32(uint32_t AValue);
    void WriteI32(int32_t AValue);
    void WriteI64(int64_t AValue);
    void WriteDouble(double AValue);
    void WriteString(const QString &AText);
    // Bytes as they are (records of numbers put together by the caller).
    void WriteBytes(const void *AData, qsizetype ACount) { Put(AData, ACount); }
    // Overwrites 4 bytes at APos (a count known only after its records).
    void PatchI32(qsizetype APos, int32_t AValue);

private:
    void Put(const void *AData, qsizetype ACount) { FTarget.append(static_cast<const char *>(AData), ACount); }

    QByteArray &FTarget;
};

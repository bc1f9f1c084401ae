#pragma once
// A read/write window of 16384 bytes over a QIODevice. The GIF parser reads
// byte by byte; going through the block keeps that from becoming one device
// call per byte. Depends on QtCore only (the fuzz target links it).

#include <QIODevice>
#include <QtGlobal>
#include <stdexcept>
#include <vector>

// Raised for device failures and misuse; the GIF loader turns it into a result.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TBufferedStream {
public:
    static constexpr qint64 DefaultBufferSize = 16384;

    // Starts at the device's current position. The device must stay open for
    // the lifetime of this object.
    explicit TBufferedStream(QIODevice *AStream);
    // Writes back unwritten data and leaves the device at Position().
    ~TBufferedStream();
    TBufferedStream(const TBufferedStream &) = delete;
    TBufferedStream &operator=(const TBufferedStream &) = delete;

    // Reads at most ACount bytes (cut at Size()); returns the number read.
    qint64 Read(void *ABuffer, qint64 ACount);
    // Writes all ACount bytes, growing Size() past the end; returns ACount.
    qint64 Write(const void *ABuffer, qint64 ACount);
    // Returns the new position. Positions before 0 are clamped to 0.
    qint64 Seek(qint64 AOffset, TSeekOrigin AOrigin);
    // Writes a dirty buffer back to the device.
    void Commit();

    qint64 Position() const { return FBufStart + FBufPos; }
    qint64 Size() const { return FSize; }

private:
    void ReadBuffer();
    void WriteBuffer();
    void MoveToBlock(qint64 ABlockStart);

    QIODevice *FStream;
    std::vector<char> FBuffer;
    qint64 FBufSize = DefaultBufferSize;
    qint64 FBufStart = 0;     // device offset of the block in FBuffer
    qint64 FBufPos = 0;       // position inside the block
    qint64 FBytesInBuf = 0;   // valid bytes in FBuffer
    qint64 FSize = 0;
    bool FLoaded = false;     // FBuffer holds the block at FBufStart
    bool FDirty = false;
};

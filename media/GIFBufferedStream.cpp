/*
 * Keeps one block of the device in memory, starting at a multiple of the block size, and copies
 * Read and Write data through it. When the position reaches the block's end, the next block is
 * chosen. A block is loaded only on the first access after such a move. A dirty block goes back to
 * the device before a move, when it fills, on Commit and in the destructor. Seek only moves the
 * window and does no device I/O.
 */
#include "media/GIFBufferedStream.h"

#include <algorithm>
#include <cstring>

TBufferedStream::TBufferedStream(QIODevice *AStream)
    : FStream(AStream), FBuffer(DefaultBufferSize)
{
    FSize = FStream->size();
    const qint64 Pos = FStream->pos();
    // The block is aligned: a device at position 20000 gives block start 16384 and offset 3616.
    FBufStart = Pos - Pos % FBufSize;
    FBufPos = Pos - FBufStart;
}

TBufferedStream::~TBufferedStream()
{
    try {
        Commit();
    } catch (const EStreamError &) {
        // A destructor cannot report; Commit() is there for callers that care.
    }
    // Runs even when Commit threw, so the device is always left at the logical position.
    FStream->seek(Position());
}

void TBufferedStream::ReadBuffer()
{
    FBytesInBuf = 0;
    FLoaded = true;
    if (FBufStart >= FSize)
        return;
    if (!FStream->seek(FBufStart))
        throw EStreamError("TBufferedStream.ReadBuffer: seek failed");
    // The last block may be short: with size 20000, the block at 16384 reads 3616 bytes.
    const qint64 Wanted = std::min(FBufSize, FSize - FBufStart);
    const qint64 Got = FStream->read(FBuffer.data(), Wanted);
    if (Got < 0)
        throw EStreamError("TBufferedStream.ReadBuffer: read failed");
    FBytesInBuf = Got;
}

void TBufferedStream::WriteBuffer()
{
    if (!FDirty)
        return;
    if (!FStream->seek(FBufStart))
        throw EStreamError("TBufferedStream.WriteBuffer: seek failed");
    if (FStream->write(FBuffer.data(), FBytesInBuf) != FBytesInBuf)
        throw EStreamError("TBufferedStream.WriteBuffer: write failed");
    FDirty = false;
}

void TBufferedStream::Commit()
{
    WriteBuffer();
}

void TBufferedStream::MoveToBlock(qint64 ABlockStart)
{
    if (ABlockStart == FBufStart)
        return;
    WriteBuffer();
    FBufStart = ABlockStart;
    FLoaded = false;
    FBytesInBuf = 0;
}

qint64 TBufferedStream::Read(void *ABuffer, qint64 ACount)
{
    char *Out = static_cast<char *>(ABuffer);
    // Reading stops at Size(); a position at or past the end returns 0.
    qint64 Left = std::min(ACount, FSize - Position());
    qint64 Done = 0;
    while (Left > 0) {
        // An offset equal to the block size means the current block is used up, so the window
        // steps to the next aligned block.
        if (FBufPos >= FBufSize) {
            MoveToBlock(FBufStart + FBufSize);
            FBufPos = 0;
        }
        if (!FLoaded)
            ReadBuffer();
        const qint64 Avail = FBytesInBuf - FBufPos;
        if (Avail <= 0)
            break;  // the device delivered less than its size promised
        const qint64 Step = std::min(Avail, Left);
        std::memcpy(Out + Done, FBuffer.data() + FBufPos, size_t(Step));
        FBufPos += Step;
        Done += Step;
        Left -= Step;
    }
    return Done;
}

qint64 TBufferedStream::Write(const void *ABuffer, qint64 ACount)
{
    const char *In = static_cast<const char *>(ABuffer);
    qint64 Done = 0;
    while (Done < ACount) {
        if (FBufPos >= FBufSize) {
            MoveToBlock(FBufStart + FBufSize);
            FBufPos = 0;
        }
        if (!FLoaded)
            ReadBuffer();
        // A seek past the end leaves a gap; it reads back as zeros.
        if (FBufPos > FBytesInBuf)
            std::memset(FBuffer.data() + FBytesInBuf, 0, size_t(FBufPos - FBytesInBuf));
        const qint64 Step = std::min(FBufSize - FBufPos, ACount - Done);
        std::memcpy(FBuffer.data() + FBufPos, In + Done, size_t(Step));
        FBufPos += Step;
        Done += Step;
        // Growing the valid count makes WriteBuffer also write any zero-filled gap.
        FBytesInBuf = std::max(FBytesInBuf, FBufPos);
        FDirty = true;
        FSize = std::max(FSize, Position());
        if (FBufPos == FBufSize)
            WriteBuffer();
    }
    return ACount;
}

qint64 TBufferedStream::Seek(qint64 AOffset, TSeekOrigin AOrigin)
{
    qint64 Target;
    switch (AOrigin) {
    case TSeekOrigin::soBeginning: Target = AOffset; break;
    case TSeekOrigin::soCurrent: Target = Position() + AOffset; break;
    case TSeekOrigin::soEnd: Target = FSize + AOffset; break;
    default: throw EStreamError("TBufferedStream.Seek: invalid origin");
    }
    Target = std::max<qint64>(Target, 0);
    // The target may lie past Size(); the block is loaded, and a gap filled, only by the next Read
    // or Write.
    MoveToBlock(Target - Target % FBufSize);
    FBufPos = Target - FBufStart;
    return Target;
}

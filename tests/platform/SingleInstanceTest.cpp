/*
 * Tests TSingleInstance, which is keyed by a data folder: the first TryAcquire there wins, and a
 * later instance hands its arguments through SendToRunning. They arrive at the first instance's
 * MessageReceived signal via the event loop. The lock is freed when its owner is destroyed, and a
 * lock file naming an ended process does not block.
 */
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Runs the event loop until ACondition holds or five seconds passed.
bool WaitFor(const std::function<bool()> &ACondition)
{
    // The event loop runs in 20 ms slices until the 5 s deadline. The last check is outside the
    // loop, so a condition met during the final slice still counts.
    QDeadlineTimer deadline(5000);
    while (!ACondition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ACondition();
}

TEST(SingleInstance, ASecondStartHandsItsCommandLineToTheFirst)
{
    QTemporaryDir dir;
    TSingleInstance first(dir.path());
    ASSERT_TRUE(first.TryAcquire());
    QStringList received;
    QObject::connect(&first, &TSingleInstance::MessageReceived,
                     [&received](const QStringList &AArguments) { received = AArguments; });

    TSingleInstance second(dir.path());
    // Losing TryAcquire leaves Acquired false, and this is the state in which SendToRunning is
    // used.
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_FALSE(second.Acquired());
    ASSERT_TRUE(second.SendToRunning({QStringLiteral("--channel"), QStringLiteral("Das Erste HD")}));
    // Delivery goes through the first instance's event loop on this same thread, so the test has
    // to pump it.
    ASSERT_TRUE(WaitFor([&received] { return !received.isEmpty(); }));
    EXPECT_EQ(received, (QStringList{QStringLiteral("--channel"), QStringLiteral("Das Erste HD")}));
}

TEST(SingleInstance, OtherDataFoldersDoNotMeet)
{
    QTemporaryDir a, b;
    TSingleInstance first(a.path());
    TSingleInstance other(b.path());
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(other.TryAcquire());
    // ServerName depends on the folder path, which is why two folders never share an instance.
    EXPECT_NE(TSingleInstance::ServerName(a.path()), TSingleInstance::ServerName(b.path()));
}

TEST(SingleInstance, TheLockIsFreeAgainAfterTheOwnerEnds)
{
    QTemporaryDir dir;
    {
        TSingleInstance first(dir.path());
        // Leaving the scope destroys `first`, which must release the lock for `next`.
        ASSERT_TRUE(first.TryAcquire());
    }
    TSingleInstance next(dir.path());
    EXPECT_TRUE(next.TryAcquire());
}

TEST(SingleInstance, AStaleLockOfACrashedProcessDoesNotBlock)
{
    QTemporaryDir dir;
    const QString lockName = dir.filePath(QStringLiteral("lumaromax.lock"));
    // A lock file as a process writes it, then made to name a process that
    // has ended: what a crash leaves behind.
    {
        QLockFile lock(lockName);
        ASSERT_TRUE(lock.tryLock(0));
        QFile file(lockName);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray content = file.readAll();
        file.close();
        QProcess child;
        child.start(QStringLiteral("/bin/true"), {});
        ASSERT_TRUE(child.waitForStarted());
        // This is the process id of /bin/true, taken after it was started and then waited out. It
        // no longer names a running process.
        const qint64 deadPid = child.processId();
        ASSERT_TRUE(child.waitForFinished());
        // QLockFile::unlock deletes the lock file; the write below recreates it with the forged
        // content.
        lock.unlock();
        // Only the first line, the process id, is replaced; everything from the first newline on
        // is kept as QLockFile wrote it.
        content = QByteArray::number(deadPid) + content.mid(content.indexOf('\n'));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    ASSERT_TRUE(QFile::exists(lockName));
    TSingleInstance next(dir.path());
    EXPECT_TRUE(next.TryAcquire());
}

TEST(SingleInstance, NobodyToTalkToIsAnAnswer)
{
    QTemporaryDir dir;
    TSingleInstance lonely(dir.path());
    // With no first instance listening, SendToRunning returns false within its 200 ms timeout
    // instead of hanging.
    EXPECT_FALSE(lonely.SendToRunning({QStringLiteral("--version")}, 200));
}

} // namespace

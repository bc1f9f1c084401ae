/*
 * Drives one QProcess per TTestProcess for end-to-end tests. The constructor resolves the program
 * path, and SetEnv, SetUpClient and ForwardOutput must come before Start. Start merges the
 * collected variables over the current system environment and picks the channel mode. WaitUntil,
 * ReadLine and Terminate then observe the running child. Terminate waits until /proc shows a
 * SIGTERM handler before sending the signal, and WaitForExit turns a crash or timeout into -1 plus
 * a test failure. Run is a separate one-shot path that keeps both outputs.
 */
#include "TestProcess.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <csignal>

namespace {

QString ResolveProgram(const QString &AProgram)
{
    // An absolute path is kept as it is; anything else is joined to the compile-time
    // LUMARO_BINARY_DIR, so "tools/lumaro-inspect" becomes that folder plus
    // "/tools/lumaro-inspect".
    return AProgram.startsWith(QLatin1Char('/')) ? AProgram : QStringLiteral(LUMARO_BINARY_DIR "/") + AProgram;
}

} // namespace

TTestProcess::TTestProcess(const QString &AProgram)
    : FProgram(ResolveProgram(AProgram))
{
}

TTestProcess::~TTestProcess()
{
    // Kills and reaps a child that is still alive so the QProcess member is not destroyed while
    // the child runs.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

void TTestProcess::SetEnv(const QString &AName, const QString &AValue)
{
    // Setting a name twice keeps only the last value.
    FEnv.insert(AName, AValue);
}

void TTestProcess::SetUpClient(const QString &ADataBase)
{
    SetEnv(QStringLiteral("LUMARO_DATA_DIR"), ADataBase);
    SetEnv(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Only the test's DISPLAY is checked; because FEnv is applied last in Start, this value
    // replaces any QT_QPA_PLATFORM the test environment already has.
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        SetEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // With forwarded channels, stdout is not buffered, so ReadLine returns nothing for a client
    // set up this way.
    ForwardOutput();
}

bool TTestProcess::Start(const QStringList &AArgs)
{
    // The test's environment as it is now (a head-end suite has just set the
    // service address), then this program's own values.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Entries from FEnv override the system values of the same name.
    for (const QString &name : FEnv.keys())
        env.insert(name, FEnv.value(name));
    FProcess.setProcessEnvironment(env);
    // FForward is only read here, so ForwardOutput after Start has no effect on the current run.
    FProcess.setProcessChannelMode(FForward ? QProcess::ForwardedChannels : QProcess::SeparateChannels);
    FProcess.start(FProgram, AArgs);
    return FProcess.waitForStarted(10000);
}

bool TTestProcess::WaitUntil(const std::function<bool()> &APredicate, int ATimeoutMs)
{
    bool holds = false;
    // Polling stops once the program ends; holds keeps the predicate's last result, so an early
    // end returns false unless the predicate already held.
    WaitFor([&] {
        holds = APredicate();
        return holds || !Running();
    }, ATimeoutMs);
    return holds;
}

QByteArray TTestProcess::ReadLine(int ATimeoutMs)
{
    QDeadlineTimer deadline(ATimeoutMs);
    while (!FProcess.canReadLine()) {
        // A program that ends with an unterminated last line yields an empty result, even though
        // bytes remain.
        if (deadline.hasExpired() || FProcess.state() != QProcess::Running)
            return QByteArray();
        // waitForReadyRead gets at least 1 ms, so a deadline with 0 ms left still polls once
        // before the expiry check.
        FProcess.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    QByteArray line = FProcess.readLine();
    // Strips "\n", "\r\n" and any run of both.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool TTestProcess::HandlesSignal(int ASignal) const
{
    if (FProcess.state() != QProcess::Running)
        return false;
    // The kernel's mask of caught signals. A blocked one does not count: a
    // program may block signals for a moment (around a fork) long before it
    // installs its handler, and would then die of it all the same.
    QFile status(QStringLiteral("/proc/%1/status").arg(FProcess.processId()));
    // Without /proc the handler is never seen, so Terminate reports a failure after its full wait.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Signal numbers start at 1 in the kernel mask: SIGTERM (15) is bit 14, 0x4000.
    const qulonglong bit = 1ULL << (ASignal - 1);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            // Skips the seven characters of "SigCgt:" and parses the rest as hex.
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & bit);
        }
    }
    return false;
}

int TTestProcess::Terminate(int ATimeoutMs)
{
    if (!Running()) {
        ADD_FAILURE() << "the program had ended before it was asked to";
        // A zero wait only collects the exit state of a program that has already ended.
        WaitForExit(0);
        return -1;
    }
    // A SIGTERM sent before the handler exists would kill the program by default and show up as a
    // crash.
    if (!WaitUntil([this] { return HandlesSignal(SIGTERM); }, ATimeoutMs))
        ADD_FAILURE() << "the program never took SIGTERM into its own hands";
    // On Unix, terminate() sends SIGTERM.
    FProcess.terminate();
    return WaitForExit(ATimeoutMs);
}

int TTestProcess::WaitForExit(int ATimeoutMs)
{
    // On a timeout, the process is killed and reaped for up to 5 s so that none is left behind.
    if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(ATimeoutMs)) {
        ADD_FAILURE() << "the program did not end within " << ATimeoutMs << " ms";
        FProcess.kill();
        FProcess.waitForFinished(5000);
        return -1;
    }
    if (FProcess.exitStatus() != QProcess::NormalExit) {
        // On a crash the exit code is the signal that ended the program.
        ADD_FAILURE() << "the program crashed (signal " << FProcess.exitCode() << ")";
        return -1;
    }
    return FProcess.exitCode();
}

// Runs the program in its own local QProcess with separate channels. If the start fails, the empty
// default result comes back. After a timeout the process is killed, but whatever it printed is
// still returned with exit code -1.
TTestProcess::TResult TTestProcess::Run(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs,
                                        const QProcessEnvironment &AEnv)
{
    QProcess process;
    process.setProcessEnvironment(AEnv);
    process.start(ResolveProgram(AProgram), AArgs);
    TResult result;
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(ATimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.ExitCode = process.exitCode();
    }
    result.Out = process.readAllStandardOutput();
    result.Err = process.readAllStandardError();
    return result;
}

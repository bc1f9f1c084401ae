#pragma once
// A real program started by an end-to-end test: the built client or a tool,
// with an environment of its own, waited on by condition, never by a fixed
// pause, and ended the way a session end ends it (SIGTERM).

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

class TTestProcess {
public:
    // AProgram: a path, or a name relative to the build folder
    // ("lumaromax", "tools/lumaro-inspect").
    explicit TTestProcess(const QString &AProgram);
    ~TTestProcess();  // kills a process that is still running
    TTestProcess(const TTestProcess &) = delete;
    TTestProcess &operator=(const TTestProcess &) = delete;

    // Added to (or replacing in) the test's own environment.
    void SetEnv(const QString &AName, const QString &AValue);
    // The client on a private data folder (ADataBase replaces the base of
    // the data folder), without the web engine's sandbox, on the offscreen
    // platform when there is no display, its output in the test's log.
    void SetUpClient(const QString &ADataBase);
    // The program's output goes to the test's own (for logs) instead of being
    // kept for ReadLine().
    void ForwardOutput() { FForward = true; }

    bool Start(const QStringList &AArgs = QStringList());
    bool Running() const { return FProcess.state() == QProcess::Running; }

    // Polls APredicate (running the caller's event loop in between) until it
    // holds; false when time ran out or the program ended first.
    bool WaitUntil(const std::function<bool()> &APredicate, int ATimeoutMs);
    // The next line of standard output without its line end; empty when none
    // came within the time.
    QByteArray ReadLine(int ATimeoutMs);
    // Sends SIGTERM once the program handles it and waits for the end: the
    // exit code, -1 for a crash, a hang or a program that was no longer
    // running (each also fails the calling test).
    int Terminate(int ATimeoutMs = 30000);

    // One run to its end: exit code -1 when it did not end normally in time.
    struct TResult {
        int ExitCode = -1;
        QByteArray Out;
        QByteArray Err;
    };
    static TResult Run(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs = 30000,
                       const QProcessEnvironment &AEnv = QProcessEnvironment::systemEnvironment());

private:
    // Whether the program has its own handler for ASignal: until then a
    // SIGTERM would simply kill it.
    bool HandlesSignal(int ASignal) const;
    // Waits for the end: the exit code, -1 for a crash or when time ran out.
    int WaitForExit(int ATimeoutMs);

    QString FProgram;
    QProcessEnvironment FEnv;
    QProcess FProcess;
    bool FForward = false;
};

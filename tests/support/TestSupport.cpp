/*
 * Saves and restores environment variables around test objects, runs one in-process head-end per
 * suite and exports its address. Also offers a polling wait and whole-file read and write helpers.
 */
#include "TestSupport.h"

#include "TestProcess.h"
#include "headend/MediaRoutes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <ctime>

TTempDataDir::TTempDataDir()
{
    // Unset and empty are kept apart so the destructor restores exactly the earlier state.
    FHadPrevious = qEnvironmentVariableIsSet("LUMARO_DATA_DIR");
    FPrevious = qgetenv("LUMARO_DATA_DIR");
    // FDir is built before this body runs; the directory is removed only after the destructor has
    // restored the variable.
    qputenv("LUMARO_DATA_DIR", FDir.path().toLocal8Bit());
}

TTempDataDir::~TTempDataDir()
{
    if (FHadPrevious)
        qputenv("LUMARO_DATA_DIR", FPrevious);
    else
        qunsetenv("LUMARO_DATA_DIR");
}

QString TTempDataDir::DataFolder() const
{
    return FDir.path() + QStringLiteral("/Kandrel/Lumaro/");
}

// One instance is shared by every test of the running suite and recreated for each suite.
std::unique_ptr<THeadEnd> THeadEndSuite::FHeadEnd;

void THeadEndMediaSuite::SetUpTestSuite()
{
    // The head-end starts first; a failed ASSERT returns only from this function.
    THeadEndSuite::SetUpTestSuite();
    ASSERT_TRUE(EnsureDemoMedia()) << "the test streams could not be generated";
}

void THeadEndSuite::SetUpTestSuite()
{
    FHeadEnd = std::make_unique<THeadEnd>();
    ASSERT_TRUE(FHeadEnd->Start(0));
    // Set in the test's own environment, so TTestProcess::Start passes it on to child programs.
    qputenv("LUMARO_SERVICE_URL", FHeadEnd->BaseUrl().toUtf8());
}

void THeadEndSuite::TearDownTestSuite()
{
    if (FHeadEnd)
        FHeadEnd->Stop();
    FHeadEnd.reset();
    qunsetenv("LUMARO_SERVICE_URL");
}

void THeadEndSuite::SetUp()
{
    // Runs before each test so that faults and counters from earlier tests do not carry over.
    FHeadEnd->ClearFaults();
    FHeadEnd->ResetCounters();
}

bool WaitFor(const std::function<bool()> &APredicate, int ATimeoutMs)
{
    QDeadlineTimer deadline(ATimeoutMs);
    while (!APredicate()) {
        // One final check after the deadline counts a condition that became true during the last
        // sleep.
        if (deadline.hasExpired())
            return APredicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    // A missing file and an empty file both give an empty result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    // A failed ASSERT returns only from WriteAll, so callers continue unless they check for a
    // fatal failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << AFileName.toStdString();
    ASSERT_EQ(file.write(AData), AData.size()) << AFileName.toStdString();
}

TInspectRun RunInspect(const QStringList &AArgs)
{
    // Uses Run's default 30 s timeout and the current system environment.
    const TTestProcess::TResult result = TTestProcess::Run(QStringLiteral("tools/lumaro-inspect"), AArgs);
    TInspectRun run;
    run.ExitCode = result.ExitCode;
    run.Out = QString::fromUtf8(result.Out);
    run.Err = QString::fromUtf8(result.Err);
    return run;
}

TZone::TZone(const char *AZone)
    : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
{
    qputenv("TZ", AZone);
    // tzset makes the C library's local-time functions pick up the new zone at once.
    tzset();
}

TZone::~TZone()
{
    if (FHad)
        qputenv("TZ", FOld);
    else
        qunsetenv("TZ");
    tzset();
}

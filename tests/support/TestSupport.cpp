#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

TTempDataDir::TTempDataDir()
{
    FHadPrevious = qEnvironmentVariableIsSet("LUMARO_DATA_DIR");
    FPrevious = qgetenv("LUMARO_DATA_DIR");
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

std::unique_ptr<THeadEnd> THeadEndSuite::FHeadEnd;

void THeadEndSuite::SetUpTestSuite()
{
    FHeadEnd = std::make_unique<THeadEnd>();
    ASSERT_TRUE(FHeadEnd->Start(0));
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
    FHeadEnd->ClearFaults();
    FHeadEnd->ResetCounters();
}

bool WaitFor(const std::function<bool()> &APredicate, int ATimeoutMs)
{
    QDeadlineTimer deadline(ATimeoutMs);
    while (!APredicate()) {
        if (deadline.hasExpired())
            return APredicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QByteArray ReadFixture(const QString &AName)
{
    QFile f(QStringLiteral(LUMARO_TEST_FIXTURES "/") + AName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

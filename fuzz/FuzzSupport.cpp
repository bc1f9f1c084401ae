#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir *DataDir()
{
    // Removed again at exit; a run that crashes leaves it behind in the temp folder.
    static QTemporaryDir Dir(QDir::tempPath() + "/lumaro-fuzz-XXXXXX");
    return &Dir;
}

void QuietMessages(QtMsgType AType, const QMessageLogContext &, const QString &AMessage)
{
    // Warnings about bad input are expected by the thousand and slow the run;
    // a fatal message is a failed assertion in Qt and must stay a finding.
    if (AType == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(AMessage));
        std::abort();
    }
}

void PrintClipped(const char *ALabel, const QByteArray &AValue)
{
    std::fprintf(stderr, "%s (%lld bytes): %s\n", ALabel, static_cast<long long>(AValue.size()),
                 AValue.left(4000).toHex(' ').constData());
}

} // namespace

TDateTime FuzzNow()
{
    return EncodeDate(2026, 1, 15) + EncodeTime(12, 0, 0, 0);
}

void FuzzInit()
{
    qInstallMessageHandler(QuietMessages);
    SetNowOverride([] { return FuzzNow(); });
    qputenv("LUMARO_DATA_DIR", DataDir()->path().toUtf8());
    // Nothing a parser does may reach out to the network.
    qputenv("LUMARO_SERVICE_URL", "http://127.0.0.1:9");
}

void FuzzCheck(bool ACondition, const char *AWhat)
{
    if (ACondition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", AWhat);
    std::abort();
}

void FuzzCheckEqual(const QByteArray &AFirst, const QByteArray &ASecond, const char *AWhat)
{
    if (AFirst == ASecond)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", AWhat);
    PrintClipped("first", AFirst);
    PrintClipped("second", ASecond);
    std::abort();
}

QString FuzzWriteFile(const QByteArray &AData)
{
    const QString name = DataDir()->filePath("input");
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AData) != AData.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        std::abort();
    }
    return name;
}

#pragma once
// Helpers shared by the tests: a private data folder per test and the sandbox
// head-end started in-process on an ephemeral port.

#include "headend/HeadEnd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// Points LUMARO_DATA_DIR at a fresh temporary folder for its lifetime.
class TTempDataDir {
public:
    TTempDataDir();
    ~TTempDataDir();
    QString Path() const { return FDir.path(); }
    // The program's data folder inside it (base + the data sub-path, with "/").
    QString DataFolder() const;

private:
    QTemporaryDir FDir;
    QByteArray FPrevious;
    bool FHadPrevious = false;
};

// A head-end for one test suite. Derive a fixture from it, or use
// THeadEndSuite::HeadEnd() from the tests; LUMARO_SERVICE_URL points at it.
class THeadEndSuite : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static THeadEnd &HeadEnd() { return *FHeadEnd; }

protected:
    void SetUp() override;

private:
    static std::unique_ptr<THeadEnd> FHeadEnd;
};

// A head-end suite whose tests play the demo streams (made once, on first use).
class THeadEndMediaSuite : public THeadEndSuite {
public:
    static void SetUpTestSuite();
};

// Sets the TZ environment variable (and the C library's zone) for its
// lifetime.
class TZone {
public:
    explicit TZone(const char *AZone);
    ~TZone();
    TZone(const TZone &) = delete;
    TZone &operator=(const TZone &) = delete;

private:
    bool FHad;
    QByteArray FOld;
};

// Pumps the Qt event loop until APredicate holds or ATimeoutMs pass; returns
// the predicate's last value.
bool WaitFor(const std::function<bool()> &APredicate, int ATimeoutMs = 5000);

// A file's whole content; empty when it cannot be read.
QByteArray ReadAll(const QString &AFileName);
// Replaces a file's content; fails the calling test when it cannot be written.
void WriteAll(const QString &AFileName, const QByteArray &AData);

// One run of the built lumaro-inspect: exit code -1 when it did not finish
// normally within 30 s. Other programs: TTestProcess (support/TestProcess.h).
struct TInspectRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};
TInspectRun RunInspect(const QStringList &AArgs);

/*
 * Process-wide helpers that the rest of the program reaches through plain functions: the data and
 * executable folders, the compiled-in version, the firmware UUID, debug output, document opening,
 * owner-only atomic file writes and private folders. The debug and opener hooks share one mutex.
 * Each caller copies the hook out under that mutex and calls it only after the lock is released,
 * so a hook may itself log or replace a hook without blocking on the mutex. Folder tightening
 * remembers, for the rest of the run, which folders had their existing files swept.
 */
#include "platform/Platform.h"

#include "VersionInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>
#include <cstdio>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace Platform {

namespace {
// QMutex is not recursive, which is why the hooks are never called while this lock is held.
QMutex GHookLock;  // guards GDebugHook and GOpener
std::function<void(const QString &)> GDebugHook;
std::function<bool(const QString &)> GOpener;

QMutex GFolderLock;  // guards GTightenedFolders
// Absolute paths whose files were swept once by MakePrivateFolder. Entries are only added, never
// removed, during the run.
QSet<QString> GTightenedFolders;

constexpr QFileDevice::Permissions OwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser;
constexpr QFileDevice::Permissions OwnerFolder = OwnerFile | QFileDevice::ExeOwner | QFileDevice::ExeUser;
// A path carrying any of these bits gets tightened. Only the owner's bits are ever added.
constexpr QFileDevice::Permissions OthersAll = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther;

// Takes every right of group and others away from APath and gives its owner
// AOwner; a path that is owner-only already (or missing) is left as it is.
void RestrictToOwner(const QString &APath, QFileDevice::Permissions AOwner = OwnerFile)
{
#ifdef Q_OS_UNIX
    // A missing path reports no permissions, so nothing is changed. A file at 0644 becomes 0600
    // with OwnerFile, and a folder at 0755 becomes 0700 with OwnerFolder.
    const QFileDevice::Permissions now = QFile::permissions(APath);
    if (now & OthersAll)
        QFile::setPermissions(APath, (now & ~OthersAll) | AOwner);
#else
    Q_UNUSED(APath);
    Q_UNUSED(AOwner);
#endif
}
}

QString CommonDataFolder()
{
    // Checked before any system default. cleanPath drops a trailing separator, so "/tmp/d/" yields
    // "/tmp/d".
    const QString override_ = qEnvironmentVariable("LUMARO_DATA_DIR");
    if (!override_.isEmpty())
        return QDir::cleanPath(override_);
#ifdef Q_OS_WIN
    const QString programData = qEnvironmentVariable("ProgramData");
    if (!programData.isEmpty())
        return QDir::cleanPath(programData);
#endif
    // Reached on Linux, and on Windows when ProgramData is unset.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString ExecutableFolder()
{
    // applicationDirPath needs an application object, which tools and tests may lack.
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                               : QDir::currentPath();
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

TVersionResource ReadVersionResource()
{
    TVersionResource r;
    // Always true here, because every value comes from build macros.
    r.Present = true;
    r.CompanyName = QStringLiteral(LUMARO_COMPANY_NAME).trimmed();
    r.ProductName = QStringLiteral(LUMARO_PRODUCT_NAME).trimmed();
    r.Major = LUMARO_VERSION_MAJOR;
    r.Minor = LUMARO_VERSION_MINOR;
    r.Release = LUMARO_VERSION_PATCH;
    // The "+ 0" keeps the expression valid (zero) even if the macro expands to nothing.
    r.Build = LUMARO_VERSION_BUILD + 0;
    return r;
}

QString ReadHardwareUuid()
{
#ifdef Q_OS_LINUX
    // Opening fails without the needed rights, and the result is then empty. Other systems always
    // return empty.
    QFile f(QStringLiteral("/sys/class/dmi/id/product_uuid"));
    if (f.open(QIODevice::ReadOnly))
        return QString::fromLatin1(f.readAll()).trimmed();
#endif
    return QString();
}

void DebugOutput(const QString &AText)
{
    std::function<void(const QString &)> hook;
    {
        QMutexLocker lock(&GHookLock);
        hook = GDebugHook;
    }
    // The fallback writes UTF-8 to stderr, one line per call.
    if (hook)
        hook(AText);
    else
        std::fprintf(stderr, "%s\n", AText.toUtf8().constData());
}

void SetDebugOutputHook(std::function<void(const QString &)> AHook)
{
    QMutexLocker lock(&GHookLock);
    GDebugHook = std::move(AHook);
}

void OpenDocument(const QString &AUrlOrFile)
{
    std::function<bool(const QString &)> opener;
    {
        QMutexLocker lock(&GHookLock);
        opener = GOpener;
    }
    // An opener that returns false is also reported, so a failed open still shows on the debug
    // output.
    if (!opener || !opener(AUrlOrFile))
        DebugOutput(QStringLiteral("Open: ") + AUrlOrFile);
}

void SetDocumentOpener(std::function<bool(const QString &)> AOpener)
{
    QMutexLocker lock(&GHookLock);
    GOpener = std::move(AOpener);
}

bool WriteFileAtomically(const QString &AFileName, const std::function<bool(QIODevice &)> &AWrite)
{
    // The temporary file takes the permissions of the file it replaces; a
    // new one is made owner-only right after the commit, inside a folder
    // that is owner-only already.
    RestrictToOwner(AFileName);
    // QSaveFile writes to a temporary file and renames it over AFileName only on commit.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!AWrite(file)) {
        // The temporary file is discarded and AFileName is untouched.
        file.cancelWriting();
        return false;
    }
    // A write that failed on the way makes the commit fail as well.
    if (!file.commit())
        return false;
    // On the first call a new file did not exist yet. This second call tightens it once it has its
    // name.
    RestrictToOwner(AFileName);
    return true;
}

void StartWriteBack(QIODevice &ADevice)
{
#ifdef Q_OS_LINUX
    auto *file = qobject_cast<QFileDevice *>(&ADevice);
    // flush moves Qt's buffer into the descriptor first, otherwise that data would not be started.
    // A closed device has handle -1.
    if (!file || !file->flush() || file->handle() < 0)
        return;
    // Starts the write-out of every dirty page of the file; waits for none.
    ::sync_file_range(file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(ADevice);
#endif
}

bool WriteFileAtomically(const QString &AFileName, const QByteArray &AData)
{
    // A short write returns false, so the old file is kept.
    return WriteFileAtomically(AFileName, [&AData](QIODevice &AFile) { return AFile.write(AData) == AData.size(); });
}

bool MakePrivateFolder(const QString &AFolder)
{
    QDir dir(AFolder);
    // mkpath also creates missing parents. An existing folder skips this step.
    if (!dir.exists() && !QDir().mkpath(AFolder))
        return false;
#ifdef Q_OS_UNIX
    const QString path = dir.absolutePath();
    RestrictToOwner(path, OwnerFolder);
    bool first = false;
    {
        QMutexLocker lock(&GFolderLock);
        // Only the first caller for a path in this run sweeps its files. Files written later
        // through WriteFileAtomically are owner-only already.
        if (!GTightenedFolders.contains(path)) {
            GTightenedFolders.insert(path);
            first = true;
        }
    }
    // Files of earlier versions were written with the default mask.
    if (first) {
        // Only files directly in the folder, including hidden ones. Subfolders are not entered.
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : files)
            RestrictToOwner(dir.filePath(name));
    }
#endif
    // The result only reports existence: a failed tightening still returns true.
    return dir.exists();
}

} // namespace Platform

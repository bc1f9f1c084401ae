#pragma once
// Thin layer over the operating-system services the program needs. Everything
// above this folder stays portable Qt; what differs per system lives here.

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace Platform {

// The machine-wide application-data folder (ProgramData on Windows, the XDG data
// home on Linux), without a trailing separator. LUMARO_DATA_DIR replaces it so
// tests and the sandbox keep their files apart from a real installation.
QString CommonDataFolder();

// The folder of the running executable, with a trailing "/". Falls back to the
// working directory when no application object exists (tools, tests).
QString ExecutableFolder();

// Version information compiled in by the build.
struct TVersionResource {
    bool Present = false;
    QString CompanyName;
    QString ProductName;
    int Major = 0, Minor = 0, Release = 0, Build = 0;
};
TVersionResource ReadVersionResource();

// The hardware UUID the firmware reports (DMI product UUID), or empty when it
// cannot be read (not root, no DMI, another system).
QString ReadHardwareUuid();

// One line of diagnostic output on standard error. A hook, when installed,
// receives every line instead (tests capture it, benchmarks silence it).
void DebugOutput(const QString &AText);
void SetDebugOutputHook(std::function<void(const QString &)> AHook);

// Hands an address or file to the desktop shell. The GUI installs the real
// opener; without one the request is only reported on the debug output.
void OpenDocument(const QString &AUrlOrFile);
void SetDocumentOpener(std::function<bool(const QString &)> AOpener);

// Replaces AFileName as a whole: AWrite fills a temporary file beside it, which
// takes the name only when AWrite returned true and every write reached the
// disk. On any failure the previous file stays as it was and the result is
// false.
bool WriteFileAtomically(const QString &AFileName, const std::function<bool(QIODevice &)> &AWrite);
bool WriteFileAtomically(const QString &AFileName, const QByteArray &AData);
// For a writer of a large file: hands what was written so far to the disk
// now, without waiting, so that the flush before the file is committed finds
// little left to do. Does nothing for a device that is not a file.
void StartWriteBack(QIODevice &ADevice);
// Every file written this way is readable by its owner only (Linux 0600): it
// may hold the stored password, tokens or the viewing history.

// Creates AFolder (and missing parents) readable by its owner only (Linux
// 0700); an existing folder with wider permissions is tightened, and so are
// the files directly in it the first time a folder is seen in this run.
// False when the folder does not exist afterwards.
bool MakePrivateFolder(const QString &AFolder);

} // namespace Platform

#pragma once
// Read-only access to the logo archive "logos.zip" next to the program: one
// PNG per channel name. libzip handles are not safe for concurrent use, so
// every access takes FLock (guards FArchive).

#include <QByteArray>
#include <QMutex>
#include <QString>

struct zip;

class TLogoArchive {
public:
    TLogoArchive() = default;
    ~TLogoArchive();
    TLogoArchive(const TLogoArchive &) = delete;
    TLogoArchive &operator=(const TLogoArchive &) = delete;

    // Opens the archive read-only; false (and closed) when it is missing or not
    // a readable ZIP archive.
    bool Open(const QString &AFileName);
    void Close();
    bool IsOpen() const;

    // Entry names are matched exactly as stored (UTF-8).
    bool Contains(const QString &AEntryName) const;
    // Reads a whole entry; false when the archive is closed, the entry is missing
    // or cannot be read (damaged data, unsupported compression).
    bool ReadEntry(const QString &AEntryName, QByteArray &AData) const;

private:
    mutable QMutex FLock;
    zip *FArchive = nullptr;
};

// Where a channel logo comes from: ALogo when the open archive holds the entry
// it names ("zip://" + entry) or when it is a web address, otherwise ALogoOnline.
QString ChooseLogoSource(const QString &ALogo, const QString &ALogoOnline,
                         const TLogoArchive *ALogos);

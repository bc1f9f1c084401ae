/*
 * Reads channel logos from a ZIP archive through libzip. Open keeps a single read-only handle in
 * FArchive. Contains and ReadEntry look entries up by exact name, and Close discards the handle.
 * Every member function takes FLock for its use of FArchive. ChooseLogoSource uses the archive to
 * decide between a local logo and a web address.
 */
#include "data/LogoArchive.h"

#include <QFile>
#include <zip.h>

namespace {
// Logos are small pictures; an entry claiming more is damaged or hostile.
constexpr zip_uint64_t MaxEntrySize = 32 * 1024 * 1024;
}

TLogoArchive::~TLogoArchive()
{
    Close();
}

bool TLogoArchive::Open(const QString &AFileName)
{
    // Closing first drops an earlier archive; the new one is opened outside the lock and only
    // stored under it.
    Close();
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(AFileName).constData(), ZIP_RDONLY, &error);
    QMutexLocker lock(&FLock);
    FArchive = archive;
    return FArchive != nullptr;
}

void TLogoArchive::Close()
{
    QMutexLocker lock(&FLock);
    if (FArchive) {
        // zip_discard frees the read-only handle without writing anything back to the file.
        zip_discard(FArchive);
        FArchive = nullptr;
    }
}

bool TLogoArchive::IsOpen() const
{
    QMutexLocker lock(&FLock);
    return FArchive != nullptr;
}

bool TLogoArchive::Contains(const QString &AEntryName) const
{
    QMutexLocker lock(&FLock);
    if (!FArchive || AEntryName.isEmpty())
        return false;
    return zip_name_locate(FArchive, AEntryName.toUtf8().constData(), 0) >= 0;
}

bool TLogoArchive::ReadEntry(const QString &AEntryName, QByteArray &AData) const
{
    // Cleared first, so every false return leaves AData empty.
    AData.clear();
    QMutexLocker lock(&FLock);
    if (!FArchive || AEntryName.isEmpty())
        return false;
    const zip_int64_t index = zip_name_locate(FArchive, AEntryName.toUtf8().constData(), 0);
    if (index < 0)
        return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size must be known and at most MaxEntrySize before anything is allocated, so an entry
    // header cannot force a huge buffer.
    if (zip_stat_index(FArchive, static_cast<zip_uint64_t>(index), 0, &stat) != 0
        || !(stat.valid & ZIP_STAT_SIZE) || stat.size > MaxEntrySize)
        return false;
    zip_file_t *file = zip_fopen_index(FArchive, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        return false;
    QByteArray data(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    zip_int64_t total = 0;
    bool ok = true;
    // zip_fread may return fewer bytes than asked, so reading goes on until the stated size has
    // arrived.
    while (total < static_cast<zip_int64_t>(stat.size)) {
        const zip_int64_t n = zip_fread(file, data.data() + total, stat.size - static_cast<zip_uint64_t>(total));
        if (n <= 0) {
            // 0 before the full size means the entry was shorter than stated; a negative value is
            // a read error. Both fail the read.
            ok = n == 0 && total == static_cast<zip_int64_t>(stat.size);
            break;
        }
        total += n;
    }
    // zip_fclose reports a checksum mismatch of the entry.
    if (zip_fclose(file) != 0)
        ok = false;
    if (!ok || total != static_cast<zip_int64_t>(stat.size))
        return false;
    // AData is set only after a complete read with a good checksum, so a caller never gets half an
    // entry.
    AData = data;
    return true;
}

QString ChooseLogoSource(const QString &ALogo, const QString &ALogoOnline, const TLogoArchive *ALogos)
{
    if (ALogos && ALogos->IsOpen() && ALogos->Contains(ALogo.mid(6)))
        return ALogo;
    // Any ALogo that contains "http" is used as it is, without a check that it loads.
    if (ALogo.contains(QLatin1String("http")))
        return ALogo;
    return ALogoOnline;
}

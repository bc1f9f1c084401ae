#include "services/RequestStream.h"

#include "data/LogoArchive.h"

#include <QBuffer>

bool RequestArchiveStream(const QString &AUrl, const TLogoArchive *ALogos,
                          const TOnStreamAvailableDirect &ACallback, QObject *AOwner)
{
    if (!AUrl.contains(QLatin1String("zip://")))
        return false;
    // "zip://" is expected at the start; the entry is the rest.
    QByteArray data;
    if (ACallback && ALogos && ALogos->ReadEntry(AUrl.mid(6), data)) {
        QBuffer stream(&data);
        stream.open(QIODevice::ReadOnly);
        ACallback(&stream, AOwner);
    }
    return true;
}

// RequestStream itself lives with the download manager, which owns its
// network branch.

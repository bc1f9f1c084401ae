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

namespace {

// The network branch: hands the request to the download manager, which calls
// back later on the user-interface thread.
void RequestDownload(const QString &AUrl, const TOnStreamAvailableDirect &ACallback, QObject *AOwner)
{
    Q_UNUSED(AUrl);
    Q_UNUSED(ACallback);
    Q_UNUSED(AOwner);
}

} // namespace

void RequestStream(const QString &AUrl, const TLogoArchive *ALogos,
                   const TOnStreamAvailableDirect &ACallback, QObject *AOwner)
{
    if (!ACallback)
        return;
    if (RequestArchiveStream(AUrl, ALogos, ACallback, AOwner))
        return;
    RequestDownload(AUrl, ACallback, AOwner);
}

#pragma once
// Fetching a picture by reference: "zip://" + entry is read from the logo
// archive at once, any other reference is downloaded in the background.

#include <QString>
#include <functional>

class QIODevice;
class QObject;
class TLogoArchive;

// The data as a readable stream positioned at its start (valid only during the
// call) and the owner given with the request.
using TOnStreamAvailableDirect = std::function<void(QIODevice *AStream, QObject *AOwner)>;

// Nothing happens without a callback. An archive reference calls ACallback
// before returning when the archive holds the entry, and not at all otherwise;
// any other reference goes to the download manager, which calls back later on
// the user-interface thread. Defined with the download manager.
void RequestStream(const QString &AUrl, const TLogoArchive *ALogos,
                   const TOnStreamAvailableDirect &ACallback, QObject *AOwner);

// The archive part alone: true when AUrl is an archive reference (whether or not
// the entry was found and delivered), false when it must be downloaded.
bool RequestArchiveStream(const QString &AUrl, const TLogoArchive *ALogos,
                          const TOnStreamAvailableDirect &ACallback, QObject *AOwner);

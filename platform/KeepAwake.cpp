/*
 * Holds a screen-saver inhibition over D-Bus while active, keeping the cookie from Inhibit to pass
 * to UnInhibit, and releases it on destruction.
 */
#include "platform/KeepAwake.h"

#include "ScreenSaverInterface.h"

#include <QDBusConnection>

namespace {
const char *Service = "org.freedesktop.ScreenSaver";
const char *Path = "/org/freedesktop/ScreenSaver";
}

TKeepAwake::~TKeepAwake()
{
    SetActive(false);
}

void TKeepAwake::SetActive(bool AActive)
{
    if (AActive == FActive)
        return;
    // The flag follows the request even without a bus, and a later release with no cookie sends
    // nothing.
    FActive = AActive;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    OrgFreedesktopScreenSaverInterface iface(QString::fromLatin1(Service), QString::fromLatin1(Path), bus);
    if (!iface.isValid())
        return;
    if (AActive) {
        QDBusReply<uint> reply = iface.Inhibit(QStringLiteral("Lumaro Max"), QStringLiteral("Wiedergabe"));
        // The cookie is kept only from a valid reply.
        FHasCookie = reply.isValid();
        if (FHasCookie)
            FCookie = reply.value();
    } else if (FHasCookie) {
        iface.UnInhibit(FCookie);
        FHasCookie = false;
    }
}

#include "core/ServiceUrls.h"

namespace ServiceUrls {

namespace {
// Read on every call so that a test fixture may point a running process at a
// head-end started on an ephemeral port.
QString Resolve(const char *AProduction)
{
    QString over = qEnvironmentVariable("LUMARO_SERVICE_URL").trimmed();
    while (over.endsWith('/'))
        over.chop(1);
    return over.isEmpty() ? QString::fromLatin1(AProduction) : over;
}
} // namespace

QString Account() { return Resolve("https://account.torvix.example"); }
QString Epg() { return Resolve("https://epg.quenta-mw.example"); }
QString MiddlewareApi() { return Resolve("https://api.quenta-mw.example"); }
QString Licence() { return Resolve("https://licence.quenta-mw.example"); }
QString Snapshot() { return Resolve("https://snap.quenta-mw.example"); }
QString RegistrationPage() { return Resolve("https://www.torvix.example") + QStringLiteral("/registrierung"); }

} // namespace ServiceUrls

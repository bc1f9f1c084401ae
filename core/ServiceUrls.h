#pragma once
// Base addresses (scheme and host, no trailing "/") of the operator's services.
// LUMARO_SERVICE_URL, when set, replaces every one of them by a single base:
// that is how tests, benchmarks and the demo talk to the sandbox head-end.

#include <QString>

namespace ServiceUrls {

QString Account();        // account service: login, keep-alive, line-up
QString Epg();            // middleware guide documents
QString MiddlewareApi();  // middleware API: HbbTV, stream links, recordings, replay
QString Licence();        // DRM licence service
QString Snapshot();       // channel snapshots
// The operator's registration web page (a full address, opened in the browser).
QString RegistrationPage();

} // namespace ServiceUrls

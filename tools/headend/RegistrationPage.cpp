#include "HeadEnd.h"

// The operator's registration web page as the sandbox shows it: the login
// window opens it in the browser. The sandbox's accounts come from its
// account routes; the page says how.
void RegisterRegistrationPage(THeadEnd &AHeadEnd)
{
    AHeadEnd.Route("GET", "web.registration", "/registrierung", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(
            "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>Torvix – Registrierung</title>"
            "<style>body{background:#131313;color:#e6e6e6;font-family:sans-serif;max-width:40em;margin:3em auto}"
            "code{color:#7fb4ff}</style></head><body>\n"
            "<h1>Registrierung (Sandbox)</h1>\n"
            "<p>Dies ist die Registrierungsseite des Sandbox-Head-Ends. Ein neues Konto entsteht hier über die "
            "Registrierungsschritte des Kontodienstes (PIN <code>4711</code>) oder über "
            "<code>POST /_control/account/create?email=...&amp;password=...</code>.</p>\n"
            "<p>Das Demokonto: <code>demo@lumaro.example</code> / <code>demo1234</code>.</p>\n"
            "</body></html>\n",
            "text/html; charset=utf-8");
    });
}

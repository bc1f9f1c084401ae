/*
 * Registers control endpoints on the head-end's HTTP server so that a separate process can check
 * liveness, set a fault on a named route, clear every fault together with the counters, and read a
 * route's counters. Each handler answers in plain text and works only through THeadEnd's fault and
 * counter methods, which are captured by pointer, so AHeadEnd must outlive the server.
 */
#include "HeadEnd.h"

// Control endpoints for scripts and tests that run the head-end as a separate
// process: health check, fault knobs and request counters.
void RegisterControlRoutes(THeadEnd &AHeadEnd)
{
    THeadEnd *he = &AHeadEnd;
    he->Server().Get("/_control/health", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("ok", "text/plain");
    });
    he->Server().Post("/_control/fault", [he](const httplib::Request &req, httplib::Response &res) {
        const std::string route = req.get_param_value("route");
        if (route.empty()) {
            res.status = 400;
            res.set_content("route missing", "text/plain");
            return;
        }
        THeadEndFault f;
        // A missing or non-numeric parameter yields the default, so "latency=abc" gives 0.
        auto num = [&req](const char *key, int def) {
            const std::string v = req.get_param_value(key);
            try {
                return v.empty() ? def : std::stoi(v);
            } catch (...) {
                return def;
            }
        };
        f.LatencyMs = num("latency", 0);
        f.Status = num("status", 0);
        f.Remaining = num("remaining", -1);
        const std::string body = req.get_param_value("body");
        using TBody = THeadEndFault::TBody;
        // Any body value outside the four recognised names selects Normal.
        f.Body = body == "empty" ? TBody::Empty
               : body == "malformed" ? TBody::Malformed
               : body == "truncated" ? TBody::Truncated
               : body == "drop" ? TBody::Drop
               : TBody::Normal;
        he->SetFault(route, f);
        res.set_content("ok", "text/plain");
    });
    // Faults and counters are reset together, so a test starts with a clean state after one call.
    he->Server().Post("/_control/clear", [he](const httplib::Request &, httplib::Response &res) {
        he->ClearFaults();
        he->ResetCounters();
        res.set_content("ok", "text/plain");
    });
    he->Server().Get("/_control/count", [he](const httplib::Request &req, httplib::Response &res) {
        const std::string route = req.get_param_value("route");
        // The reply is two numbers separated by a space: the request count, then the highest
        // concurrency recorded for the route.
        res.set_content(std::to_string(he->RequestCount(route)) + " " + std::to_string(he->MaxConcurrent(route)),
                        "text/plain");
    });
}

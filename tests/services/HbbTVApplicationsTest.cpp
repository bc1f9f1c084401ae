// Reading the middleware's HbbTV application list: the chosen application's
// address and triplet are taken as text whatever their JSON type.

#include "services/Quenta.h"

#include <gtest/gtest.h>

namespace {

TEST(HbbTVApplications, AddressAndTripletAreReadAsText)
{
    const struct {
        const char *Name;
        const char *Reply;
        bool Result;
        const char *Url;
        const char *Triplet;
    } cases[] = {
        {"strings", R"([{"channelKey":"c5","hbbtvApplications":[{"priority":1,"url":"http://a/","triplet":"1.2.3"}]}])",
         true, "http://a/", "1.2.3"},
        {"number triplet", R"([{"channelKey":"c5","hbbtvApplications":[{"priority":1,"url":"http://a/","triplet":10302}]}])",
         true, "http://a/", "10302"},
        {"null triplet", R"([{"channelKey":"c5","hbbtvApplications":[{"priority":1,"url":"http://a/","triplet":null}]}])",
         true, "http://a/", ""},
        {"boolean url", R"([{"channelKey":"c5","hbbtvApplications":[{"priority":1,"url":true,"triplet":"t"}]}])",
         true, "true", "t"},
        // A missing one is an error; what was read before it stays.
        {"no triplet", R"([{"channelKey":"c5","hbbtvApplications":[{"priority":1,"url":"http://a/"}]}])",
         false, "http://a/", ""},
        {"no url", R"([{"channelKey":"c5","hbbtvApplications":[{"priority":1,"triplet":"t"}]}])", false, "", ""},
    };
    for (const auto &c : cases) {
        QString url = QStringLiteral("stale"), triplet = QStringLiteral("stale");
        EXPECT_EQ(ParseHbbTVApplications(c.Reply, 5, url, triplet), c.Result) << c.Name;
        EXPECT_EQ(url, QString::fromLatin1(c.Url)) << c.Name;
        EXPECT_EQ(triplet, QString::fromLatin1(c.Triplet)) << c.Name;
    }
}

} // namespace

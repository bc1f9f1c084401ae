// The HbbTV relay: content pipeline on bytes, the relative walk, the
// application cache and the relay routes against a scripted HTTP client; then
// the sandbox's red-button application through the player's real local server.

#include "media/HbbTVRelay.h"
#include "media/PlayerServer.h"
#include "platform/Platform.h"
#include "services/HttpClient.h"
#include "support/TestSupport.h"

#include "headend/HbbTVApp.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace HbbTV;

namespace {

// ------------------------------------------------------------ pure functions

struct TTypeCase {
    // Content-Type header exactly as the upstream server sends it.
    const char *Upstream;
    // Expected relayed type without its suffix; an empty string means the relayed answer carries
    // no type at all.
    const char *Relayed;
    // Kind that ProcessContent must derive from the upstream type alone.
    TContentKind Kind;
};

// Each case runs ProcessContent on the body "x", so only the type decides the outcome. Parameters
// after ";" are dropped and a charset of UTF-8 is always declared. The HbbTV family is matched
// case-sensitively as spelled in the table: "text/X-arib-bml" becomes XHTML while
// "text/x-arib-bml" stays as text.
TEST(HbbTVContent, ContentTypeMappingAndClassification)
{
    const TTypeCase cases[] = {
        {"application/vnd.hbbtv.xhtml+xml", "application/xhtml+xml", TContentKind::Markup},
        {"application/vnd.hbbtv.xhtml+xml; charset=UTF-8", "application/xhtml+xml", TContentKind::Markup},
        {"application/ce-html+xml;charset=iso-8859-1", "application/xhtml+xml", TContentKind::Markup},
        {"application/vnd.ohtv", "application/xhtml+xml", TContentKind::Markup},
        {"text/X-arib-bml", "application/xhtml+xml", TContentKind::Markup},
        {"atsc-http-attributes", "application/xhtml+xml", TContentKind::Markup},
        // The HbbTV types are recognised exactly as written.
        {"text/x-arib-bml", "text/x-arib-bml", TContentKind::Text},
        {"Application/vnd.hbbtv.xhtml+xml", "Application/vnd.hbbtv.xhtml+xml", TContentKind::Text},
        {"text/html; charset=windows-1252", "text/html", TContentKind::Markup},
        {"application/xhtml+xml", "application/xhtml+xml", TContentKind::Markup},
        {"application/html", "application/html", TContentKind::Markup},
        {"application/x-www-form-urlencoded", "application/x-www-form-urlencoded", TContentKind::Markup},
        {"application/javascript", "application/javascript", TContentKind::Script},
        {"application/javascript; charset=utf-8", "application/javascript", TContentKind::Script},
        {"text/javascript", "text/javascript", TContentKind::Text},
        {"application/json", "application/json", TContentKind::Text},
        {"text/css", "text/css", TContentKind::Text},
        {"image/png", "image/png", TContentKind::Binary},
        {"font/woff2", "font/woff2", TContentKind::Binary},
        {"", "", TContentKind::Text},
        {" ; charset=utf-8", "", TContentKind::Text},
    };
    // SCOPED_TRACE labels any failure with the upstream type, because the table has no other way
    // to tell cases apart.
    for (const TTypeCase &c : cases) {
        SCOPED_TRACE(c.Upstream);
        // "x" contains no markup, so IsApplication and the body patches play no part here; only
        // ContentType and Kind are checked.
        const TRelayedContent content = ProcessContent(c.Upstream, "x");
        // A non-empty relayed type gains the suffix, for example "text/css" becomes "text/css;
        // charset=utf-8". An empty one, including " ; charset=utf-8" whose type part is blank,
        // stays an empty QByteArray.
        EXPECT_EQ(content.ContentType, *c.Relayed ? QByteArray(c.Relayed) + "; charset=utf-8" : QByteArray());
        EXPECT_EQ(content.Kind, c.Kind);
    }
}

// Byte-exact markup the relay inserts. Several tests compare against these constants, so any
// change to the inserted tags must be made here as well.
const QByteArray PolyfillTag = "<script type=\"text/javascript\" src=\"/hbbtv.js\"></script>";
const QByteArray ShakaTag = "<script type=\"text/javascript\" src=\"/shaka-player.compiled.js\"></script>";

// The scripts go straight after the ">" of the opening head tag, attributes included, in the order
// CR LF, polyfill, CR LF CR LF, Shaka, CR LF. Only the first environment="local" becomes "prod";
// the second occurrence stays.
TEST(HbbTVContent, ApplicationDocumentGetsBothScriptsAfterTheHeadTagPolyfillFirst)
{
    // The oipfApplicationManager object is what makes this document an application. The script
    // holds environment="local" twice, so the test can tell the first occurrence from the second.
    const QByteArray document = "<?xml version=\"1.0\"?><html><head profile=\"x\"><title>A</title></head>"
                                "<body><object type=\"application/oipfApplicationManager\"/>"
                                "<script>configure(environment=\"local\", 1); environment=\"local\",</script>"
                                "</body></html>";
    // The type has a charset parameter and an HbbTV name; it is still treated as markup.
    const TRelayedContent content = ProcessContent("application/vnd.hbbtv.xhtml+xml; charset=UTF-8", document);
    // Set because the document names an oipf object, not because of its type.
    EXPECT_TRUE(content.IsApplication);
    // Everything from the head tag to the title must match exactly, so the separators between the
    // two tags are pinned down too.
    const QByteArray expectedHead = "<head profile=\"x\">\r\n" + PolyfillTag + "\r\n\r\n" + ShakaTag + "\r\n<title>A</title>";
    EXPECT_TRUE(content.Body.contains(expectedHead)) << content.Body.constData();
    // Only the first occurrence is patched.
    EXPECT_TRUE(content.Body.contains("configure(environment=\"prod\", 1); environment=\"local\",</script>"));
}

// Insertion happens once, after the first head tag of the document. A second "<head>" inside a
// script string is left alone, because inserting line breaks into a string literal would break the
// application's script.
TEST(HbbTVContent, ScriptsGoAfterTheRealHeadTagOnly)
{
    // The same tag again inside the application's script: a script element
    // with line breaks in that string literal would end it mid-line.
    const QByteArray document = "<html><head><script>var frame = '<html><head></head></html>'; "
                                "new oipfApplicationManager();</script></head></html>";
    // Plain text/html is still Markup, and the oipfApplicationManager name in the script makes the
    // document an application.
    const QByteArray body = ProcessContent("text/html", document).Body;
    // Exactly one polyfill tag proves the second head tag did not get a copy.
    EXPECT_EQ(body.count("/hbbtv.js"), 1);
    EXPECT_EQ(body.count("/shaka-player.compiled.js"), 1);
    // The tail after the first head tag must come through byte for byte.
    EXPECT_TRUE(body.endsWith("var frame = '<html><head></head></html>'; new oipfApplicationManager();</script></head></html>"));
}

// Without any oipf name the document is not an application. The environment patch still applies,
// to its first occurrence only, but no scripts are added.
TEST(HbbTVContent, MarkupWithoutOipfObjectsIsPatchedButGetsNoScripts)
{
    // The document has a head tag, so a missing head is not what keeps the scripts out.
    const QByteArray document = "<html><head></head><body>environment=\"local\",environment=\"local\",</body></html>";
    const TRelayedContent content = ProcessContent("text/html", document);
    EXPECT_FALSE(content.IsApplication);
    EXPECT_FALSE(content.Body.contains("/hbbtv.js"));
    EXPECT_EQ(content.Body, "<html><head></head><body>environment=\"prod\",environment=\"local\",</body></html>");
}

// With no ">" closing the head tag, the insertion point is the end of the body. The bare word
// "oipfCapabilities" is enough to count the document as an application.
TEST(HbbTVContent, HeadTagWithoutClosingBracketRunsToTheEnd)
{
    // No closing bracket and no other content follows, so the expected body is simply the document
    // plus the inserted block.
    const QByteArray document = "oipfCapabilities <head lang=en";
    const TRelayedContent content = ProcessContent("text/html", document);
    EXPECT_EQ(content.Body, document + "\r\n" + PolyfillTag + "\r\n\r\n" + ShakaTag + "\r\n");
}

// An application without a head tag gets no scripts and is returned unchanged.
TEST(HbbTVContent, ApplicationWithoutHeadIsLeftUnchanged)
{
    // The object type contains "oipf", which is what makes this document an application.
    const QByteArray document = "<html><body><object type=\"application/oipfConfiguration\"/></body></html>";
    // Plain application/xhtml+xml is already Markup, so only the missing head tag explains the
    // unchanged body.
    const TRelayedContent content = ProcessContent("application/xhtml+xml", document);
    EXPECT_TRUE(content.IsApplication);
    EXPECT_EQ(content.Body, document);
}

// Text kind (text/javascript) replaces the first initCookieBanner with initMediathek but leaves
// environment="local" as it is. Script kind (application/javascript) and Binary kind (image/png)
// pass the bytes unchanged. The trailing 0xFF 0xFE bytes show that no text decoding damages the
// body.
TEST(HbbTVContent, TextPatchOnTextButScriptsAndBinariesPassByteForByte)
{
    // initCookieBanner appears twice, so the expected body shows that only the first occurrence is
    // replaced.
    const QByteArray script = "this.initCookieBanner(); this.initCookieBanner(); environment=\"local\",\xff\xfe";
    EXPECT_EQ(ProcessContent("text/javascript", script).Body,
              "this.initMediathek(); this.initCookieBanner(); environment=\"local\",\xff\xfe");
    // The same bytes under a Script type come back untouched.
    EXPECT_EQ(ProcessContent("application/javascript", script).Body, script);
    // Binary kind returns the input unchanged as well.
    EXPECT_EQ(ProcessContent("image/png", script).Body, script);
}

// SubstituteChannel rewrites every "'onid': N" together with the tsid and sid values from a dotted
// triplet. An empty triplet keeps the defaults 1, 1019 and 10301. Each part is taken on its own:
// "133.5" gives onid 133 and tsid 5 but keeps sid 10301. A part that is not a number, such as
// "1);alert(1);//", keeps its default. The value 123456 also falls back to 1.
TEST(HbbTVContent, ChannelSubstitution)
{
    // The second "'onid': 1," outside the braces checks that every occurrence is replaced, not
    // just the first.
    const QString polyfill = QStringLiteral("{ 'onid': 1, 'tsid': 1019, 'sid': 10301 } 'onid': 1,");
    struct TCase {
        const char *Triplet;
        const char *Expected;
    } cases[] = {
        {"", "{ 'onid': 1, 'tsid': 1019, 'sid': 10301 } 'onid': 1,"},
        {"133.5.770", "{ 'onid': 133, 'tsid': 5, 'sid': 770 } 'onid': 133,"},
        // A missing part or one that is not a number keeps the default, so
        // the script stays valid and nothing foreign gets into it.
        {"133.5", "{ 'onid': 133, 'tsid': 5, 'sid': 10301 } 'onid': 133,"},
        {"1);alert(1);//.5.6", "{ 'onid': 1, 'tsid': 5, 'sid': 6 } 'onid': 1,"},
        {"123456.1.1", "{ 'onid': 1, 'tsid': 1, 'sid': 1 } 'onid': 1,"},
    };
    // Each triplet is traced so that a failing case names its input.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Triplet);
        // Both sides go through fromLatin1, so the comparison is between identical encodings.
        EXPECT_EQ(SubstituteChannel(polyfill, QString::fromLatin1(c.Triplet)), QString::fromLatin1(c.Expected));
    }
}

// An empty triplet yields no script at all. Otherwise a CR LF separated block sets currentChannel
// on the polyfill namespace, and a part that is not a number is written as null, so the injected
// text cannot end the object literal.
TEST(HbbTVContent, ChannelScript)
{
    // A null QString stands for "no channel".
    EXPECT_TRUE(ChannelScript(QString()).isEmpty());
    // Numeric parts appear without quotes and each line ends with a comma, including the last
    // member.
    EXPECT_EQ(ChannelScript(QStringLiteral("1.1019.10302")),
              QStringLiteral("  window.HBBTV_POLYFILL_NS = window.HBBTV_POLYFILL_NS || {};\r\n"
                             "  window.HBBTV_POLYFILL_NS.currentChannel = {\r\n"
                             "    \"onid\":1,\r\n"
                             "    \"tsid\":1019,\r\n"
                             "    \"sid\":10302,\r\n"
                             "  };"));
    // "x};alert(1)" in the tsid position becomes null rather than being copied into the script.
    EXPECT_TRUE(ChannelScript(QStringLiteral("1.x};alert(1)")).contains(QStringLiteral("\"tsid\":null,")));
    // The missing third part also becomes null.
    EXPECT_TRUE(ChannelScript(QStringLiteral("1.x};alert(1)")).contains(QStringLiteral("\"sid\":null,")));
}

// ExtractBaseUrl drops the query and the last path segment and never keeps a trailing slash. A
// host-only address keeps just the scheme and host, and a relative name with no scheme gives an
// empty base. ParentBaseUrl removes one more segment; a host root has no parent and yields an
// empty string, as do empty and host-less inputs.
TEST(HbbTVContent, BaseAddresses)
{
    struct TCase {
        const char *Url;
        const char *Base;
    } extract[] = {
        {"http://host/a/b/index.html?x=/y/z", "http://host/a/b"},
        {"http://host/a/", "http://host/a"},
        {"http://host/", "http://host"},
        {"http://host", "http://host"},
        {"http://host?x=/y", "http://host"},
        {"index.html", ""},
    };
    // The query is removed before the last slash is searched for, so a "/" inside the query does
    // not move the cut.
    for (const TCase &c : extract)
        EXPECT_EQ(ExtractBaseUrl(QString::fromLatin1(c.Url)), QString::fromLatin1(c.Base)) << c.Url;

    // The parent of a host root is empty, and that empty result is what ends the upward walk of
    // RelativeCandidates.
    TCase parent[] = {
        {"http://host/a/b", "http://host/a"},
        {"http://host/a", "http://host"},
        {"http://host", ""},
        {"https://host", ""},
        {"", ""},
        {"nohost", ""},
    };
    // Each case is reported with its input address.
    for (const TCase &c : parent)
        EXPECT_EQ(ParentBaseUrl(QString::fromLatin1(c.Url)), QString::fromLatin1(c.Base)) << c.Url;
}

// Candidates start at the base and climb one segment at a time up to the host root. The path is
// appended to each, and a non-empty query follows after "?". With a two-segment base that makes
// three candidates; a host-only base with an empty query gives one address with no "?".
TEST(HbbTVContent, RelativeCandidatesWalkUpAndKeepTheQuery)
{
    // The query "v=1&w=2" is kept verbatim on every candidate.
    EXPECT_EQ(RelativeCandidates(QStringLiteral("http://host/a/b"), "/img/x.png", "v=1&w=2"),
              QStringList({QStringLiteral("http://host/a/b/img/x.png?v=1&w=2"),
                           QStringLiteral("http://host/a/img/x.png?v=1&w=2"),
                           QStringLiteral("http://host/img/x.png?v=1&w=2")}));
    // An empty query adds no "?" at all.
    EXPECT_EQ(RelativeCandidates(QStringLiteral("https://host"), "/x.js", ""),
              QStringList({QStringLiteral("https://host/x.js")}));
}

// EncodeRelayAddress must produce text without "?" and "#", and DecodeRelayAddress must restore
// the exact bytes. That holds for queries that contain further addresses, a fragment, existing
// percent escapes, and the empty address.
TEST(HbbTVContent, RelayAddressesSurviveTheLocalServer)
{
    // The empty string is part of the round trip: it must decode back to an empty address.
    const char *addresses[] = {
        "http://apps.example/red/index.html",
        "http://apps.example/red/index.html?c=1&d=http://x/?y#top",
        "http://apps.example/a%20b/%3F.html?q=%25",
        "",
    };
    // SCOPED_TRACE names the address of any failing case.
    for (const char *address : addresses) {
        SCOPED_TRACE(address);
        // The encoded form is what the relay routes take as their query string.
        const QString encoded = EncodeRelayAddress(QString::fromLatin1(address));
        // The server refuses a second "?", and "#" would never reach it.
        EXPECT_FALSE(encoded.contains(QLatin1Char('?')));
        // A "#" would be cut off by the browser before the request is sent.
        EXPECT_FALSE(encoded.contains(QLatin1Char('#')));
        // The round trip compares raw bytes, so even "%25" must come back unchanged.
        EXPECT_EQ(DecodeRelayAddress(encoded.toUtf8()), QByteArray(address));
    }
    // Other escapes stay as the browser sent them; a cut escape at the end too.
    EXPECT_EQ(DecodeRelayAddress("http://x/a%2Fb%3f%2"), "http://x/a%2Fb?%2");
}

// ----------------------------------------------------- scripted HTTP client

// Answers from a table of addresses; anything else gets no reply (a
// transport failure). Records every request.
class TScriptedClient : public THttpClient {
public:
    // Canned answer for one address; a default-built reply is a 200 with no headers and no body.
    struct TReply {
        int Status = 200;
        THttpHeaders Headers;
        QByteArray Body;
    };

    // Records every request under FLock, then answers from Replies by exact match on the full
    // address, query included. An address without an entry gets only Error set, which callers
    // treat as a transport failure. When the request streams through OnData, the body is handed
    // there and a false return from OnData turns the answer into an "aborted" error.
    THttpResponse Execute(const THttpRequest &ARequest) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Recording happens before the lookup, so unreachable addresses also count in Requests, as
        // the walk and failure tests expect.
        Requests << ARequest;
        THttpResponse response;
        // The map key is the whole address string, so any difference in query or letter case
        // counts as another address.
        const auto it = Replies.find(ARequest.Url);
        // Status keeps its default value and Transferred stays false here.
        if (it == Replies.end()) {
            response.Error = QStringLiteral("Could not connect");
            return response;
        }
        response.Status = it->second.Status;
        response.Headers = it->second.Headers;
        // As the real client: a body goes to OnData when there is one.
        if (ARequest.OnData && !it->second.Body.isEmpty()
            && !ARequest.OnData(it->second.Body.constData(), static_cast<size_t>(it->second.Body.size()))) {
            response.Error = QStringLiteral("aborted");
            return response;
        }
        // Transferred is set only once the whole reply has been delivered.
        response.Transferred = true;
        // A streaming caller has already received the bytes, so Body stays empty rather than
        // holding them a second time.
        if (!ARequest.OnData)
            response.Body = it->second.Body;
        return response;
    }

    // Addresses of all recorded requests in the order they were made; used to check which
    // candidates were tried.
    QStringList Urls() const
    {
        QStringList urls;
        for (const THttpRequest &r : Requests)
            urls << r.Url;
        return urls;
    }

    // Keyed by the full address string, exactly as Execute looks it up.
    std::map<QString, TReply> Replies;
    // Grows for each call to Execute, failures included; tests clear it between phases.
    QList<THttpRequest> Requests;
    // Held by Execute only; Urls and the tests read Requests without it.
    std::mutex FLock;
};

// Installs the scripted client as the program's HTTP client and collects every debug line into
// FDebug. TearDown removes both again, so no later test reaches this fixture's objects after they
// are destroyed.
class HbbTVRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every fetch the relay makes in these tests goes to FClient, never to the network.
        SetHttpClient(&FClient);
        // Error lines the relay writes become visible through FDebug.
        Platform::SetDebugOutputHook([this](const QString &ALine) { FDebug << ALine; });
    }
    void TearDown() override
    {
        // Reset before FClient is destroyed together with the fixture.
        SetHttpClient(nullptr);
        Platform::SetDebugOutputHook(nullptr);
    }

    // Registers a canned answer for one exact address; an empty type means no Content-Type header
    // is sent at all.
    void Reply(const QString &AUrl, int AStatus, const QByteArray &AContentType, const QByteArray &ABody)
    {
        TScriptedClient::TReply reply;
        reply.Status = AStatus;
        if (!AContentType.isEmpty())
            reply.Headers << qMakePair(QByteArray("Content-Type"), AContentType);
        reply.Body = ABody;
        FClient.Replies[AUrl] = reply;
    }

    // Calls the route handler directly with a path and a raw query, without going through a
    // server.
    TRelayAnswer Get(THbbTVRelay &ARelay, const QByteArray &APath, const QByteArray &AQuery = QByteArray())
    {
        TRelayAnswer answer;
        ARelay.Serve(APath, AQuery, answer);
        return answer;
    }

    TScriptedClient FClient;
    QStringList FDebug;
};

// The oipfApplicationManager object makes the relay treat this document as an application and
// inject its scripts.
const QByteArray AppDocument = "<html><head><title>app</title></head><body>"
                               "<object type=\"application/oipfApplicationManager\"></object></body></html>";

// A relative path is tried against the base and then each parent. The first candidate answers 404,
// the second 200, so the walk stops there and a third candidate is never requested. A success
// writes no debug line.
TEST_F(HbbTVRelay, RelativeRequestWalksUpTheBaseWithItsQuery)
{
    THbbTVRelay relay;
    relay.SetPort(7101);
    relay.SetBaseUrl(QStringLiteral("http://apps.example/a/b"));
    Reply(QStringLiteral("http://apps.example/a/b/lib/x.js?v=2"), 404, "text/html", "missing");
    Reply(QStringLiteral("http://apps.example/a/lib/x.js?v=2"), 200, "application/javascript", "var x;");

    // The query "v=2" is carried onto each candidate address.
    const TRelayAnswer answer = Get(relay, "/lib/x.js", "v=2");
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "var x;");
    EXPECT_EQ(answer.ContentType, "application/javascript; charset=utf-8");
    // Exactly two requests prove that the walk stops at the first success.
    EXPECT_EQ(FClient.Urls(), QStringList({QStringLiteral("http://apps.example/a/b/lib/x.js?v=2"),
                                           QStringLiteral("http://apps.example/a/lib/x.js?v=2")}));
    EXPECT_TRUE(FDebug.isEmpty());
}

// The first candidate answers 500, the middle one is unreachable and the last answers 403. The
// answer carries the status of the last candidate, has no body, and the single debug line names
// the last address tried.
TEST_F(HbbTVRelay, UnresolvableRelativeRequestKeepsTheLastStatusAndWritesTheErrorLine)
{
    THbbTVRelay relay;
    relay.SetPort(7101);
    relay.SetBaseUrl(QStringLiteral("http://apps.example/a/b"));
    Reply(QStringLiteral("http://apps.example/a/b/x.png"), 500, "text/html", "boom");
    Reply(QStringLiteral("http://apps.example/x.png"), 403, "text/html", "no");
    // The middle level gives no reply at all.

    const TRelayAnswer answer = Get(relay, "/x.png");
    // The status comes from the last candidate, not from the first failure.
    EXPECT_EQ(answer.Status, 403);
    EXPECT_FALSE(answer.HasBody);
    // All three levels were tried, including the unreachable one.
    EXPECT_EQ(FClient.Requests.size(), 3);
    EXPECT_EQ(FDebug, QStringList(QStringLiteral("Error loading: http://apps.example/x.png")));
}

// When the base is the relay's own local address, a relative request is answered 404 at once and
// nothing is fetched.
TEST_F(HbbTVRelay, RelativeRequestOfTheLocalPageStays404WithoutAnyFetch)
{
    THbbTVRelay relay;
    relay.SetPort(7105);
    // LocalBaseUrl depends on the port set just before, so SetPort must come first.
    relay.SetBaseUrl(relay.LocalBaseUrl());
    const TRelayAnswer answer = Get(relay, "/favicon.ico");
    EXPECT_EQ(answer.Status, 404);
    EXPECT_TRUE(FClient.Requests.isEmpty());
    EXPECT_TRUE(FDebug.isEmpty());
}

// Every upstream fetch is a GET that follows redirects, gives up after 2000 ms without a
// connection or without progress, and has an overall limit above that. It is sent with the HbbTV
// television user agent.
TEST_F(HbbTVRelay, FetchesAreBoundedGetsWithTheTelevisionUserAgent)
{
    THbbTVRelay relay;
    Reply(QStringLiteral("http://apps.example/a.css"), 200, "text/css", "a{}");
    TRelayAnswer answer;
    ASSERT_TRUE(relay.RelayUrl(QStringLiteral("http://apps.example/a.css"), answer));
    ASSERT_EQ(FClient.Requests.size(), 1);
    const THttpRequest &r = FClient.Requests.first();
    EXPECT_EQ(r.Method, "GET");
    EXPECT_TRUE(r.FollowRedirects);
    EXPECT_EQ(r.StallTimeoutMs, 2000);
    EXPECT_EQ(r.ConnectTimeoutMs, 2000);
    EXPECT_GT(r.TimeoutMs, 2000);
    EXPECT_EQ(r.UserAgent, QString::fromLatin1(HbbTVUserAgent));
}

// When a reply carries several Content-Type headers, the last one counts, whatever its letter
// case. Here the later HbbTV type makes the body an application, and a successful application
// fetch sets the base to the directory of the address.
TEST_F(HbbTVRelay, LastOfSeveralContentTypesCounts)
{
    THbbTVRelay relay;
    TScriptedClient::TReply reply;
    reply.Headers << qMakePair(QByteArray("Content-Type"), QByteArray("text/plain"))
                  << qMakePair(QByteArray("content-type"), QByteArray("application/vnd.hbbtv.xhtml+xml"));
    reply.Body = AppDocument;
    FClient.Replies[QStringLiteral("http://apps.example/x/app")] = reply;
    TRelayAnswer answer;
    ASSERT_TRUE(relay.RelayUrl(QStringLiteral("http://apps.example/x/app"), answer));
    EXPECT_EQ(answer.ContentType, "application/xhtml+xml; charset=utf-8");
    EXPECT_TRUE(answer.Body.contains(PolyfillTag));
    EXPECT_EQ(relay.BaseUrl(), QStringLiteral("http://apps.example/x"));
}

// Each failing relay returns false and no body. A 200 with an empty body still fails, an upstream
// status is passed on, and an unreachable host becomes 404. Non-HTTP schemes and addresses on the
// relay's own port are answered 404 without any request. No failure changes the base.
TEST_F(HbbTVRelay, FailuresRelayNoBody)
{
    THbbTVRelay relay;
    relay.SetPort(7101);
    relay.SetBaseUrl(QStringLiteral("http://before.example"));
    Reply(QStringLiteral("http://apps.example/empty"), 200, "text/html", "");
    Reply(QStringLiteral("http://apps.example/gone"), 410, "text/html", "gone");
    struct TCase {
        const char *Url;
        int Status;
    } cases[] = {
        {"http://apps.example/empty", 200},
        {"http://apps.example/gone", 410},
        {"http://apps.example/unreachable", 404},
        // Never a local file, never the local server itself.
        {"file:///etc/passwd", 404},
        {"ftp://apps.example/x", 404},
        {"http://localhost:7101/xhrOpen?http://apps.example/gone", 404},
        {"http://127.0.0.1:7101/referrer", 404},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Url);
        TRelayAnswer answer;
        EXPECT_FALSE(relay.RelayUrl(QString::fromLatin1(c.Url), answer));
        EXPECT_EQ(answer.Status, c.Status);
        EXPECT_FALSE(answer.HasBody);
    }
    // Three requests: the empty, gone and unreachable addresses. The other schemes and the relay's
    // own port were refused before any fetch.
    EXPECT_EQ(FClient.Requests.size(), 3);
    // The base set before the loop survives every failure.
    EXPECT_EQ(relay.BaseUrl(), QStringLiteral("http://before.example"));
}

// The referrer route fetches the application and sets the base from its address even when the
// fetch fails. A failed fetch also calls the load-error handler once. The handler calls SetChannel
// and Triplet on the same relay, so it must run without the relay's lock held.
TEST_F(HbbTVRelay, ReferrerSetsTheBaseAndReportsAFailedApplication)
{
    THbbTVRelay relay;
    relay.SetPort(7101);
    std::atomic<int> errors{0};
    // The handler may call back into the relay: no lock is held while it runs.
    relay.SetOnLoadError([&errors, &relay] {
        ++errors;
        relay.SetChannel(false, relay.Triplet());
    });
    Reply(QStringLiteral("http://apps.example/red/index.html?c=1"), 200, "application/vnd.hbbtv.xhtml+xml", AppDocument);

    // The application's own "?" arrives escaped as %3F, so the route's query is exactly one
    // address.
    TRelayAnswer answer = Get(relay, "/referrer", "http://apps.example/red/index.html%3Fc=1");
    EXPECT_EQ(answer.Status, 200);
    // A successful application load must not call the handler.
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(relay.BaseUrl(), QStringLiteral("http://apps.example/red"));

    // This address has no scripted reply, so the fetch fails as a transport error.
    answer = Get(relay, "/referrer", "http://down.example/tv/start.html");
    EXPECT_EQ(answer.Status, 404);
    EXPECT_FALSE(answer.HasBody);
    EXPECT_EQ(errors, 1);
    // The base still moves to the failed application's directory.
    EXPECT_EQ(relay.BaseUrl(), QStringLiteral("http://down.example/tv"));
}

// The xhrOpen route relays any address but leaves the base alone, because data requests are not
// navigations.
TEST_F(HbbTVRelay, XhrOpenRelaysWithoutTouchingTheBase)
{
    THbbTVRelay relay;
    relay.SetBaseUrl(QStringLiteral("http://apps.example/red"));
    Reply(QStringLiteral("http://api.example/data?id=1"), 200, "application/json", "{\"a\":1}");
    // %3F in the route query is decoded back to the "?" of the upstream address.
    const TRelayAnswer answer = Get(relay, "/xhrOpen", "http://api.example/data%3Fid=1");
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, "{\"a\":1}");
    EXPECT_EQ(answer.ContentType, "application/json; charset=utf-8");
    EXPECT_EQ(relay.BaseUrl(), QStringLiteral("http://apps.example/red"));
}

// The /hbbtv.js route serves the polyfill with the communication layer inserted on its own lines
// in place of its placeholder, and with the current channel substituted for the default
// 1.1019.10301. Every line ends with CR LF. Clearing the channel brings the default sid back.
TEST_F(HbbTVRelay, PolyfillScriptCarriesTheCommunicationLayerAndTheChannel)
{
    THbbTVRelay relay;
    // The layer text is inserted verbatim, framed by CR LF on both sides.
    relay.SetCommunicationLayer(QStringLiteral("var sendObjectMessage = function() {};"));
    // The first argument is false in every call here.
    relay.SetChannel(false, QStringLiteral("133.5.770"));
    const TRelayAnswer answer = Get(relay, "/hbbtv.js");
    ASSERT_EQ(answer.Status, 200);
    const QString script = QString::fromUtf8(answer.Body);
    EXPECT_TRUE(script.contains(QStringLiteral("\r\nvar sendObjectMessage = function() {};\r\n")));
    EXPECT_FALSE(script.contains(QStringLiteral("%GetCommunicationLayer%")));
    EXPECT_TRUE(script.contains(QStringLiteral("'onid': 133,")));
    EXPECT_TRUE(script.contains(QStringLiteral("'tsid': 5,")));
    EXPECT_TRUE(script.contains(QStringLiteral("'sid': 770,")));
    // The default sid must vanish once a channel is set.
    EXPECT_FALSE(script.contains(QStringLiteral("10301")));
    // Every line ends with CR LF.
    EXPECT_FALSE(script.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    // Names the sandbox application relies on must be present in the served script.
    for (const char *name : {"function performKeypress", "window.checkVideoHandler", "oipfApplicationManager",
                             "destroyApp()", "HBBTV_POLYFILL_NS"})
        EXPECT_TRUE(script.contains(QLatin1String(name))) << name;

    // An empty triplet restores the polyfill defaults on the next request.
    relay.SetChannel(false, QString());
    EXPECT_TRUE(QString::fromUtf8(Get(relay, "/hbbtv.js").Body).contains(QStringLiteral("'sid': 10301,")));
}

// --------------------------------------------------------- application cache

TEST_F(HbbTVRelay, ApplicationCacheSavesTheClassifyingFetch)
{
    // Temporary data directory that holds the cache file.
    TTempDataDir dir;
    // Path of the application cache file written by SaveMimeMap.
    const QString file = dir.Path() + QStringLiteral("/mime.map");
    // Classified as an application through its type, although the body has no oipf object.
    Reply(QStringLiteral("http://apps.example/typed?x=1"), 200, "application/vnd.hbbtv.xhtml+xml;charset=utf-8", "<html/>");
    // Classified through its body, although its type is plain HTML.
    Reply(QStringLiteral("http://apps.example/sniffed"), 200, "text/html", AppDocument);
    // Neither its type nor its body marks it as an application.
    Reply(QStringLiteral("http://www.example/page"), 200, "text/html", "<html><head></head></html>");
    {
        // A relay built with a file path loads and saves its application cache there.
        THbbTVRelay relay(file);
        // An address without a scheme is rejected without any request.
        EXPECT_FALSE(relay.IsHbbTVApplication(QStringLiteral("apps.example/typed")));
        EXPECT_TRUE(relay.IsHbbTVApplication(QStringLiteral("http://apps.example/typed?x=1")));
        EXPECT_TRUE(relay.IsHbbTVApplication(QStringLiteral("http://apps.example/sniffed")));
        EXPECT_FALSE(relay.IsHbbTVApplication(QStringLiteral("http://www.example/page")));
        EXPECT_FALSE(relay.IsHbbTVApplication(QStringLiteral("http://www.example/page")));
        EXPECT_FALSE(relay.IsHbbTVApplication(QStringLiteral("http://unreachable.example/")));
        // Five requests: typed, sniffed, the plain page twice because a negative result is not
        // cached, and the unreachable host.
        EXPECT_EQ(FClient.Requests.size(), 5);  // negative answers are asked again
        // Only positive results are written.
        EXPECT_TRUE(relay.SaveMimeMap());
    }
    // Saving happens inside the block, before this relay is destroyed.
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Entries are stored without their query, one per line with CR LF.
    EXPECT_EQ(saved.readAll(), "http://apps.example/typed\r\nhttp://apps.example/sniffed\r\n");

    // The next run answers from the file: another query, other letter case.
    FClient.Requests.clear();
    // A new relay loads the saved file, so these lookups need no fetch.
    THbbTVRelay relay(file);
    // The query is ignored when an address is looked up.
    EXPECT_TRUE(relay.IsHbbTVApplication(QStringLiteral("http://apps.example/typed?x=2")));
    // Host and path are compared regardless of letter case.
    EXPECT_TRUE(relay.IsHbbTVApplication(QStringLiteral("http://Apps.Example/SNIFFED")));
    // No request proves that both answers came from the loaded file.
    EXPECT_TRUE(FClient.Requests.isEmpty());
}

// Classification streams the body through OnData and stops once it has seen enough. The
// application marker in the first bytes is found without the remaining megabytes being buffered,
// and a large body without any marker still yields false.
TEST_F(HbbTVRelay, ClassificationReadsOnlyTheStartOfAHugeBody)
{
    // An application that declares itself early in an endless or huge body is
    // recognised without the rest being read into memory.
    QByteArray huge = AppDocument;
    // 6 MiB of padding follows the markup that already marks the document.
    huge.append(QByteArray(6 * 1024 * 1024, 'x'));
    Reply(QStringLiteral("http://apps.example/huge"), 200, "text/html", huge);
    // The same size with no marker at all.
    Reply(QStringLiteral("http://www.example/huge"), 200, "text/html", QByteArray(6 * 1024 * 1024, 'x'));
    THbbTVRelay relay;
    EXPECT_TRUE(relay.IsHbbTVApplication(QStringLiteral("http://apps.example/huge")));
    // The absence of a marker in the first bytes already decides the negative result.
    EXPECT_FALSE(relay.IsHbbTVApplication(QStringLiteral("http://www.example/huge")));
}

// A cache that cannot be read starts empty, and saving into the same place reports failure instead
// of throwing.
TEST_F(HbbTVRelay, UnreadableApplicationCacheStartsEmpty)
{
    // Holds the directory that sits where the cache file should be.
    TTempDataDir dir;
    // A folder where the file should be: neither loading nor saving works.
    const QString file = dir.Path() + QStringLiteral("/mime.map");
    // Creates a directory at the file's path, so neither loading nor saving can succeed.
    ASSERT_TRUE(QDir().mkpath(file));
    // Construction succeeds despite the unreadable cache.
    THbbTVRelay relay(file);
    // The cache is simply empty.
    EXPECT_TRUE(relay.MimeMap().isEmpty());
    // The failure of the write is reported through the return value.
    EXPECT_FALSE(relay.SaveMimeMap());
}

// ------------------------------------------------------------ redirects

// An application server that has moved its application and, on another
// path, points at a file of the machine.
class HbbTVRelayRedirects : public ::testing::Test {
protected:
    // Serves a redirect to the application's new path, the moved application itself, and a
    // redirect into a file: address, all on an ephemeral loopback port.
    void SetUp() override
    {
        // Redirect within the same server to a path that exists.
        FServer.Get("/old/app.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("/new/app.html");
        });
        // The target serves AppDocument under the HbbTV type, so a followed redirect must still be
        // processed as an application.
        FServer.Get("/new/app.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(AppDocument.toStdString(), "application/vnd.hbbtv.xhtml+xml");
        });
        // Redirect whose target uses the file scheme.
        FServer.Get("/local", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("file:///etc/hostname");
        });
        // Port 0 is never returned on success; binding before the thread starts means FPort is
        // known before any request.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        ASSERT_GT(FPort, 0);
        // The listen loop runs on its own thread, while the test thread makes the relay's
        // requests.
        FThread = std::thread([this] { FServer.listen_after_bind(); });
    }
    void TearDown() override
    {
        // stop ends the listen loop so that the join below returns.
        FServer.stop();
        if (FThread.joinable())
            FThread.join();
    }
    // Loopback address with this server's port followed by the given path.
    QString Url(const char *APath) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(APath)); }

    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
};

// The injected address policy admits only this loopback test server. The first redirect is
// followed, and the relayed page is processed as an application. The redirect to a file fails
// without a body.
TEST_F(HbbTVRelayRedirects, FollowsRedirectsButNeverIntoLocalFiles)
{
    // The relay is used without SetPort here.
    THbbTVRelay relay;
    // This server stands for a public one.
    relay.SetAddressPolicy([this](const QString &AAddress, int APort) {
        // Every other address is refused, which includes any other loopback port.
        return AAddress == QLatin1String("127.0.0.1") && APort == FPort;
    });
    TRelayAnswer answer;
    // The address requested is the old path; the answer comes from the redirect target.
    ASSERT_TRUE(relay.RelayUrl(Url("/old/app.html"), answer));
    EXPECT_EQ(answer.ContentType, "application/xhtml+xml; charset=utf-8");
    // The polyfill tag proves the redirected document went through application processing.
    EXPECT_TRUE(answer.Body.contains(PolyfillTag));

    TRelayAnswer local;
    // The file redirect is refused, although its first hop is the allowed test server.
    EXPECT_FALSE(relay.RelayUrl(Url("/local"), local));
    // Both HasBody and Body are checked, so no bytes of the local file can leak through.
    EXPECT_FALSE(local.HasBody);
    EXPECT_TRUE(local.Body.isEmpty());
}

// ------------------------------------------------------------ destinations

TEST(HbbTVDestinations, OnlyPublicAddressesAndALoopbackSandbox)
{
    // Service address that is not on loopback.
    const QString production = QStringLiteral("https://api.quenta-mw.example");
    // Loopback service address on port 8099.
    const QString sandbox = QStringLiteral("http://127.0.0.1:8099");
    // One case per destination: the resolved address, its port, the configured service address,
    // and the expected decision.
    const struct {
        const char *Address;
        int Port;
        QString Service;
        bool Allowed;
    } cases[] = {
        {"93.184.216.34", 80, production, true},
        {"2606:4700::1111", 443, production, true},
        {"127.0.0.1", 8099, production, false},
        {"127.0.0.1", 8099, sandbox, true},
        {"127.0.0.1", 8099, QStringLiteral("http://localhost:8099"), true},
        {"::1", 8099, QStringLiteral("http://[::1]:8099"), true},
        // Only the sandbox's own port, and never the player's.
        {"127.0.0.1", 8100, sandbox, false},
        {"127.0.0.1", 7101, QStringLiteral("http://127.0.0.1:7101"), false},
        // A sandbox elsewhere gives loopback nothing.
        {"127.0.0.1", 8099, QStringLiteral("http://10.0.0.5:8099"), false},
        {"10.0.0.5", 8099, QStringLiteral("http://10.0.0.5:8099"), false},
        {"192.168.0.1", 80, sandbox, false},
        {"169.254.169.254", 80, sandbox, false},
        {"::ffff:127.0.0.1", 8100, sandbox, false},
        {"fe80::1", 80, sandbox, false},
        {"0.0.0.0", 8099, sandbox, false},
    };
    // IsAllowedDestination admits public addresses, IPv4 and IPv6 alike. Loopback is admitted only
    // when the service address itself names loopback, on the very same port, and that port is not
    // the player's own port, 7101. Private, link-local, IPv4-mapped loopback and unspecified
    // addresses are refused in all cases.
    for (const auto &c : cases)
        EXPECT_EQ(IsAllowedDestination(QString::fromLatin1(c.Address), c.Port, c.Service, 7101), c.Allowed)
            << c.Address << ":" << c.Port << " " << c.Service.toStdString();
}

// Names the tests need resolved: "internal.test" leads to this machine.
class TResolvingClient : public THttpClient {
public:
    // Adds the fixture's resolve entries to a copy of each request and passes it to the real
    // client, so test names resolve to chosen addresses without any name server.
    THttpResponse Execute(const THttpRequest &ARequest) override
    {
        // The incoming request is const, so a copy carries the extra entries.
        THttpRequest request = ARequest;
        // Entries are appended to any the caller already set.
        request.Resolve << Entries;
        // The base class performs the real network request.
        return THttpClient::Execute(request);
    }
    // Resolve entries in the "name:port:address" form shown in SetUp.
    QStringList Entries;
};

// A service on this machine (as a router, a printer or a metadata service
// would be on the user's network) and a server standing for a public one
// that points the relay at the first.
class HbbTVRelayDestinations : public THeadEndSuite {
protected:
    // Starts an inner loopback service that counts its hits and a second server, treated as
    // public, whose /redirect points at the inner service. It then installs the resolving client
    // and a debug hook that collects lines under a lock.
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        // FInnerHits proves afterwards that no refused request ever reached the inner service.
        FInner.Get("/secret", [this](const httplib::Request &, httplib::Response &res) {
            ++FInnerHits;
            res.set_content("secret", "text/html");
        });
        FPublic.Get("/page", [](const httplib::Request &, httplib::Response &res) { res.set_content("public", "text/html"); });
        // A redirect from an allowed server to a forbidden one checks that every hop is judged,
        // not just the first.
        FPublic.Get("/redirect", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(("http://127.0.0.1:" + std::to_string(FInnerPort) + "/secret").c_str());
        });
        // Both servers bind to ephemeral loopback ports before their threads start.
        FInnerPort = FInner.bind_to_any_port("127.0.0.1");
        FPublicPort = FPublic.bind_to_any_port("127.0.0.1");
        ASSERT_GT(FInnerPort, 0);
        ASSERT_GT(FPublicPort, 0);
        FInnerThread = std::thread([this] { FInner.listen_after_bind(); });
        FPublicThread = std::thread([this] { FPublic.listen_after_bind(); });
        // internal.test on the inner port resolves to loopback, so a name that looks external
        // still leads to this machine.
        FClient.Entries << QStringLiteral("internal.test:%1:127.0.0.1").arg(FInnerPort);
        SetHttpClient(&FClient);
        // FDebug is filled and read only under FDebugLock.
        Platform::SetDebugOutputHook([this](const QString &ALine) {
            std::lock_guard<std::mutex> lock(FDebugLock);
            FDebug << ALine;
        });
    }
    // The client and hook are removed first, then the servers are stopped and their threads joined
    // before the head-end suite shuts down.
    void TearDown() override
    {
        SetHttpClient(nullptr);
        Platform::SetDebugOutputHook(nullptr);
        // Waiting for is_running means stop is issued only after the listen loop has started, so
        // join does not wait on a loop that began after stop.
        for (httplib::Server *server : {&FInner, &FPublic}) {
            while (!server->is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            server->stop();
        }
        FInnerThread.join();
        FPublicThread.join();
        THeadEndSuite::TearDown();
    }

    // FInner stands for a service on the user's network, FPublic for a server on the internet.
    httplib::Server FInner, FPublic;
    std::thread FInnerThread, FPublicThread;
    int FInnerPort = 0, FPublicPort = 0;
    // Atomic because the inner server's handler runs on its own thread.
    std::atomic<int> FInnerHits{0};
    // Declared after the servers whose port its resolve entry names.
    TResolvingClient FClient;
    std::mutex FDebugLock;
    QStringList FDebug;
};

// Under the program's own policy, with only the second server added as public, every non-public
// destination is refused with 403. The refused list covers loopback, private, link-local and
// metadata addresses, IPv6 forms, a name resolving to loopback, and a redirect from the public
// server. Refusal holds through RelayUrl, the xhrOpen route and classification. The inner service
// counts no hit, while the public page and the sandbox stay reachable.
TEST_F(HbbTVRelayDestinations, RelayReachesOnlyThePublicInternetAndTheSandbox)
{
    THbbTVRelay relay;
    relay.SetPort(7101);
    // The second server counts as public; everything else is judged as in
    // the program.
    relay.SetAddressPolicy([&relay, this](const QString &AAddress, int APort) {
        // Every address other than the public server falls through to the relay's own
        // IsAllowedAddress.
        return (AAddress == QLatin1String("127.0.0.1") && APort == FPublicPort) || relay.IsAllowedAddress(AAddress, APort);
    });
    // Port of the inner service, substituted into most refused addresses.
    const QString inner = QString::number(FInnerPort);
    // Addresses, names and redirects that must all be refused.
    const QString refused[] = {
        QStringLiteral("http://127.0.0.1:%1/secret").arg(inner),
        QStringLiteral("http://localhost:%1/secret").arg(inner),
        QStringLiteral("http://10.0.0.1:%1/secret").arg(inner),
        QStringLiteral("http://172.16.0.1:%1/secret").arg(inner),
        QStringLiteral("http://192.168.0.1:%1/secret").arg(inner),
        QStringLiteral("http://169.254.169.254/latest/meta-data/"),
        QStringLiteral("http://[::1]:%1/secret").arg(inner),
        QStringLiteral("http://[fe80::1]:%1/secret").arg(inner),
        QStringLiteral("http://[::ffff:127.0.0.1]:%1/secret").arg(inner),
        QStringLiteral("http://internal.test:%1/secret").arg(inner),
        QStringLiteral("http://127.0.0.1:%1/redirect").arg(FPublicPort),
    };
    // Each refused address is tried three ways.
    for (const QString &url : refused) {
        // SCOPED_TRACE reports the address of any failing case.
        SCOPED_TRACE(url.toStdString());
        TRelayAnswer answer;
        // RelayUrl fails for each refused address.
        EXPECT_FALSE(relay.RelayUrl(url, answer));
        // A refused destination answers 403, unlike an unreachable one, which gives 404.
        EXPECT_EQ(answer.Status, 403);
        // Checks that no bytes of the inner service reached the answer.
        EXPECT_FALSE(answer.Body.contains("secret"));
        // Through the route the page uses, and as a navigation target.
        TRelayAnswer routed;
        // The route takes the encoded form, as the page's own requests would send it.
        relay.Serve("/xhrOpen", EncodeRelayAddress(url).toUtf8(), routed);
        // The route reports the refusal with the same status.
        EXPECT_EQ(routed.Status, 403);
        // Classification must not fetch a refused address either.
        EXPECT_FALSE(relay.IsHbbTVApplication(url));
    }
    // Zero hits shows that each refusal happened before any connection reached the inner service,
    // including after the redirect.
    EXPECT_EQ(FInnerHits, 0);
    {
        // The hook may add lines from other threads, so the list is read under the same lock.
        std::lock_guard<std::mutex> lock(FDebugLock);
        // At least one refusal was logged with this wording.
        EXPECT_TRUE(FDebug.filter(QStringLiteral("Relay refused a non-public address")).size() >= 1);
    }

    TRelayAnswer answer;
    // The second server is loopback too, but the added policy counts it as public.
    EXPECT_TRUE(relay.RelayUrl(QStringLiteral("http://127.0.0.1:%1/page").arg(FPublicPort), answer));
    // The body comes from the public server.
    EXPECT_EQ(answer.Body, "public");
    // The sandbox named by the service address stays reachable.
    EXPECT_TRUE(relay.RelayUrl(HeadEnd().BaseUrl() + QString::fromLatin1(HbbTVAppPath), answer));
    // Classification also reaches the sandbox application.
    EXPECT_TRUE(relay.IsHbbTVApplication(HeadEnd().BaseUrl() + QString::fromLatin1(HbbTVAppPath)));
}

// Uses the scripted head end of THeadEndSuite and adds nothing of its own.
class HbbTVDetection : public THeadEndSuite {};

// Error answers that carry the application's type and document are never classified as
// applications, and the cache file keeps only its earlier entry. A cached application that later
// answers with an error status leaves the cache when it is started through the referrer route.
// When it cannot be reached at all, it stays.
TEST_F(HbbTVDetection, ErrorAnswersAreNoApplicationsAndLeaveTheCache)
{
    // Temporary directory for the cache file.
    TTempDataDir dir;
    // Path of the cache file.
    const QString file = dir.Path() + QStringLiteral("/mime.map");
    // Prefills the cache with one unrelated entry, which must survive every step.
    ASSERT_TRUE(Platform::WriteFileAtomically(file, QByteArray("http://apps.example/known\r\n")));
    // Address of the sandbox application on the head end.
    const QString app = HeadEnd().BaseUrl() + QString::fromLatin1(HbbTVAppPath);

    // The error pages carry the application's HbbTV type and its document.
    for (const int status : {404, 500, 503}) {
        // Labels failures with the status code.
        SCOPED_TRACE(status);
        // Fault that changes only the answer's status.
        THeadEndFault fault;
        // The head end still sends the application's type and document.
        fault.Status = status;
        // The fault applies to the application route of the head end.
        HeadEnd().SetFault("hbbtv.app", fault);
        // A fresh relay reloads the file for each status.
        THbbTVRelay relay(file);
        // An error status never classifies the address as an application.
        EXPECT_FALSE(relay.IsHbbTVApplication(app));
        // Saving succeeds and rewrites the cache file.
        EXPECT_TRUE(relay.SaveMimeMap());
        // The file is read back after saving.
        QFile saved(file);
        // The cache file must be readable.
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // The error answers added nothing to the cache.
        EXPECT_EQ(saved.readAll(), "http://apps.example/known\r\n");
    }

    // A known application that later answers with an error leaves the cache
    // when it is started; one that cannot be reached at all stays.
    HeadEnd().ClearFaults();
    // Loads the cache file that still holds only the earlier entry.
    THbbTVRelay relay(file);
    // The referrer route below needs the port to be set.
    relay.SetPort(7101);
    // With the faults cleared, classification succeeds and adds the application to the cache.
    ASSERT_TRUE(relay.IsHbbTVApplication(app));
    // Fault that drops the answer.
    THeadEndFault drop;
    // The head end drops the body, which the relay sees as a transport failure rather than an
    // answer.
    drop.Body = THeadEndFault::TBody::Drop;
    // The drop applies to the application route.
    HeadEnd().SetFault("hbbtv.app", drop);
    // Answer reused by both referrer calls.
    TRelayAnswer answer;
    // Starting the application through the referrer route triggers the check.
    relay.Serve("/referrer", EncodeRelayAddress(app).toUtf8(), answer);
    // A failed transfer is not an error answer, so the entry stays.
    EXPECT_TRUE(relay.IsKnownApplication(app));
    // Fault with a real error status.
    THeadEndFault gone;
    // An explicit error status from the server.
    gone.Status = 410;
    // The 410 fault replaces the drop.
    HeadEnd().SetFault("hbbtv.app", gone);
    // Starting the application again through the referrer route.
    relay.Serve("/referrer", EncodeRelayAddress(app).toUtf8(), answer);
    // The upstream status is passed on to the browser.
    EXPECT_EQ(answer.Status, 410);
    // An error answer removes the application from the cache.
    EXPECT_FALSE(relay.IsKnownApplication(app));
    // Removal touches only that address.
    EXPECT_TRUE(relay.IsKnownApplication(QStringLiteral("http://apps.example/known")));
    // Leaves the shared head end without faults for later tests.
    HeadEnd().ClearFaults();
}

// --------------------------------------------- through the real local server

class HbbTVRelayServer : public THeadEndSuite {};

// GETs a path from the player's local server with its access key header. Status and content type
// are written only when their pointers are given, and the body is returned in all cases.
QByteArray LocalGet(const TPlayerServer &AServer, const QString &ATarget, QByteArray *AContentType = nullptr,
                    int *AStatus = nullptr)
{
    // The access header carries the server's own key, so the request is not refused for lacking
    // it.
    const THttpResponse r =
        HttpClient().Get(AServer.GetLocalBaseUrl() + ATarget, {{PlayerProtocol::AccessHeader, AServer.AccessKey()}});
    // Out-parameters are optional and are written only when given.
    if (AContentType)
        *AContentType = r.Header("Content-Type");
    if (AStatus)
        *AStatus = r.Status;
    // The body is returned even when the status is an error.
    return r.Body;
}

// A real player server is started on a port in 17301 to 17340 and the channel is set to the
// sandbox triplet. Opening the application through the referrer route injects the scripts, applies
// the environment patch and sets the base. The application's resources then resolve against that
// base with their content types. Requests with a foreign Host header are refused. Serving the
// player page again ends relative lookups locally.
TEST_F(HbbTVRelayServer, SandboxApplicationAndItsResourcesComeThroughTheRelay)
{
    // Construction picks a free port in the given range; Active reports whether it got one.
    TPlayerServer server(QString(), 17301, 17340);
    // The rest of the test needs a running local server.
    ASSERT_TRUE(server.Active());
    // The sandbox triplet's sid, 10302, is checked later in the served polyfill.
    server.Relay().SetChannel(false, QString::fromLatin1(HbbTVAppTriplet));
    // Address of the sandbox application on the head end.
    const QString app = HeadEnd().BaseUrl() + QString::fromLatin1(HbbTVAppPath);

    // Receives the content type of each local answer.
    QByteArray type;
    // Receives the status of each local answer.
    int status = 0;
    // The application address keeps its own query.
    const QString referrer = server.Relay().ReferrerUrl(app + QStringLiteral("?from=test&x=%2F"));
    // ReferrerUrl points at the local server's referrer route, with the encoded application
    // address as its query.
    ASSERT_TRUE(referrer.startsWith(server.GetLocalBaseUrl() + QStringLiteral("/referrer?")));
    // The part after the local base is the path and query that the browser would request.
    const QByteArray document =
        LocalGet(server, referrer.mid(server.GetLocalBaseUrl().size()), &type, &status);
    // The application loads through the local server.
    EXPECT_EQ(status, 200);
    // The HbbTV type reaches the browser as XHTML with UTF-8.
    EXPECT_EQ(type, "application/xhtml+xml; charset=utf-8");
    // The head tag has no attributes here, so the polyfill tag follows it directly after CR LF.
    EXPECT_TRUE(document.contains("<head>\r\n" + PolyfillTag + "\r\n\r\n" + ShakaTag)) << document.constData();
    // The environment patch was applied to the relayed document.
    EXPECT_TRUE(document.contains("environment=\"prod\","));

    // Resources as the browser asks for them, relative to "/referrer".
    struct TCase {
        // Path as the browser requests it from the local server.
        const char *Target;
        // Text that the relayed body must contain.
        const char *Contains;
        // Content type the local server must report, with the charset suffix.
        const char *ContentType;
    } cases[] = {
        {"/app.js", "this.initMediathek()", "text/javascript; charset=utf-8"},
        {"/style.css", ".overlay", "text/css; charset=utf-8"},
        {"/common/keys.js", "SandboxKeys", "application/javascript; charset=utf-8"},
        {"/img/redbutton.svg", "<circle", "image/svg+xml; charset=utf-8"},
    };
    // Each resource is resolved against the base set by the referrer request.
    for (const TCase &c : cases) {
        // Labels failures with the requested path.
        SCOPED_TRACE(c.Target);
        // Reuses type and status for each resource.
        const QByteArray body = LocalGet(server, QString::fromLatin1(c.Target), &type, &status);
        // Each resource is found against the base set by the referrer request.
        EXPECT_EQ(status, 200);
        // app.js shows the initCookieBanner patch was applied to text/javascript.
        EXPECT_TRUE(body.contains(c.Contains));
        // Even an SVG image is reported with the UTF-8 suffix.
        EXPECT_EQ(type, c.ContentType);
    }
    // The polyfill route of the local server.
    const QByteArray polyfill = LocalGet(server, QStringLiteral("/hbbtv.js"));
    // The sid of the triplet set above.
    EXPECT_TRUE(polyfill.contains("'sid': 10302,"));
    // The communication layer was inserted.
    EXPECT_TRUE(polyfill.contains("var sendObjectMessage"));

    // A page of another site that reaches the port under a name of its own
    // gets nothing relayed.
    for (const char *target : {"/referrer?", "/xhrOpen?", "/"}) {
        // Sends the correct access key but names a host other than the server's own in the Host
        // header; the two routes that take a query also get the application address. All three
        // must answer 403.
        const THttpResponse foreign = HttpClient().Get(server.GetLocalBaseUrl() + QLatin1String(target) +
                                                           (QByteArray(target).endsWith('?') ? app : QString()),
                                                       {{"Host", "rebound.example:" + QByteArray::number(server.Port())},
                                                        {PlayerProtocol::AccessHeader, server.AccessKey()}});
        // A foreign Host header is refused even with a valid access key.
        EXPECT_EQ(foreign.Status, 403) << target;
    }
    // One request in total: only the referrer load above reached the head end, so none of the
    // foreign requests was relayed.
    EXPECT_EQ(HeadEnd().RequestCount("hbbtv.app"), 1);

    // After the player page is served again, relative requests end locally.
    LocalGet(server, QStringLiteral("/"));
    // With the local page as the base, a relative request is answered 404.
    LocalGet(server, QStringLiteral("/app.js"), nullptr, &status);
    EXPECT_EQ(status, 404);
    // The single earlier fetch of app.js is the only one, so the 404 came without any upstream
    // request.
    EXPECT_EQ(HeadEnd().RequestCount("hbbtv.script"), 1);
}

} // namespace

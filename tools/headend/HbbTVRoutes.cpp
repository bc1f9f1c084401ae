// The sandbox's HbbTV application server: one red-button application written
// the way broadcasters write them, so that the player's relay meets the same
// shapes: an XHTML document with an HbbTV content type and the OIPF objects,
// scripts and pictures beside it and in parent folders (reached through
// "../" links, which the relay resolves by walking up its base), a script
// served as "text/javascript" and one as "application/javascript", a key
// handler for the colour keys and an exit through destroyApplication.

#include "HbbTVApp.h"
#include "HeadEnd.h"

#include <string>

namespace {

// The start document. Its inline configuration still carries the broadcaster's
// test setting that the relay switches to production.
const char *const IndexDocument = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE html PUBLIC "-//HbbTV//1.1.1//EN" "http://www.hbbtv.org/dtds/HbbTV-1.1.1.dtd">
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
<meta http-equiv="Content-Type" content="application/vnd.hbbtv.xhtml+xml; charset=utf-8"/>
<title>Sandbox Red Button</title>
<link rel="stylesheet" type="text/css" href="style.css"/>
<script type="text/javascript" src="../common/keys.js"></script>
<script type="text/javascript" src="app.js"></script>
<script type="text/javascript">
//<![CDATA[
var environment = "unset";
function configure(AEnvironment, AName) {
  window.appConfig = { environment: environment, name: AName };
}
configure(environment="local", "redbutton");
//]]>
</script>
</head>
<body onload="RedButton.start();">
<object type="application/oipfApplicationManager" id="appmgr"></object>
<object type="application/oipfConfiguration" id="oipfcfg"></object>
<object type="application/oipfCapabilities" id="oipfcap"></object>
<object type="video/broadcast" id="broadcast" class="tv"></object>
<div id="hint" class="hint"><img src="../../img/redbutton.svg" alt="" width="32" height="32"/> Rote Taste: Mehr</div>
<div id="overlay" class="overlay" style="display:none">
<h1>Sandbox Red Button</h1>
<p id="channel">Kanal: -</p>
<p>Blau: Anwendung beenden</p>
</div>
</body>
</html>
)";

const char *const StyleSheet = R"(body { margin: 0; padding: 0; width: 1280px; height: 720px; overflow: hidden;
  font-family: sans-serif; color: white; background: transparent; }
.tv { position: absolute; left: 0; top: 0; width: 1280px; height: 720px; }
.hint { position: absolute; left: 60px; bottom: 40px; padding: 8px 16px; background: rgba(0,0,0,0.6); }
.overlay { position: absolute; left: 160px; top: 120px; width: 960px; height: 480px; padding: 24px;
  background: rgba(120,0,0,0.85); }
)";

// Served as "text/javascript": the relay treats it as text and replaces the
// cookie-banner start, which would otherwise swallow the keys.
const char *const AppScript = R"(var RedButton = {
  keys: [],
  playStates: [],
  overlayVisible: false,
  cookieBanner: false,
  mediathek: false,
  started: false,
  channel: null,
  application: null,

  initCookieBanner: function () { this.cookieBanner = true; },
  initMediathek: function () { this.mediathek = true; },

  start: function () {
    var manager = document.getElementById("appmgr");
    this.application = manager.getOwnerApplication(document);
    var keyset = this.application.privateData.keyset;
    keyset.setValue(keyset.RED | keyset.BLUE | keyset.NAVIGATION);
    this.application.show();
    var broadcast = document.getElementById("broadcast");
    try {
      broadcast.addEventListener("PlayStateChange", function () { RedButton.playStates.push(broadcast.playState); });
      this.channel = broadcast.bindToCurrentChannel();
    } catch (e) {
      this.channel = null;
    }
    if (this.channel) {
      document.getElementById("channel").textContent =
        "Kanal: " + this.channel.onid + "." + this.channel.tsid + "." + this.channel.sid;
    }
    this.initCookieBanner();
    document.addEventListener("keydown", function (e) { RedButton.onKey(e); }, false);
    this.started = true;
  },

  onKey: function (e) {
    this.keys.push(e.keyCode);
    if (e.keyCode === SandboxKeys.RED) {
      this.overlayVisible = !this.overlayVisible;
      document.getElementById("overlay").style.display = this.overlayVisible ? "block" : "none";
      document.body.setAttribute("data-overlay", this.overlayVisible ? "shown" : "hidden");
    } else if (e.keyCode === SandboxKeys.BLUE) {
      this.application.destroyApplication();
    }
    e.preventDefault();
  }
};
)";

// Shared by the sandbox's applications; lives one folder up and is served as
// a plain script, which the relay passes on byte for byte.
const char *const KeysScript = R"(var SandboxKeys = {
  RED: typeof VK_RED !== "undefined" ? VK_RED : 403,
  BLUE: typeof VK_BLUE !== "undefined" ? VK_BLUE : 406
};
)";

const char *const ButtonPicture = R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
<circle cx="16" cy="16" r="14" fill="#d00000" stroke="white" stroke-width="2"/>
</svg>
)";

void Serve(THeadEnd &AHeadEnd, const std::string &AName, const std::string &APath, const char *ABody,
           const char *AContentType)
{
    AHeadEnd.Route("GET", AName, APath, [ABody, AContentType](const httplib::Request &, httplib::Response &res) {
        res.status = 200;
        res.set_content(ABody, AContentType);
    });
}

// The parent folder of an application path ("/a/b/c/index.xhtml" -> "/a/b").
std::string ParentFolder(const std::string &APath, int ALevels)
{
    std::string path = APath;
    for (int i = 0; i <= ALevels; ++i)
        path = path.substr(0, path.rfind('/'));
    return path;
}

std::string Pattern(const std::string &APath)
{
    std::string pattern;
    for (char c : APath) {
        if (c == '.' || c == '+' || c == '?' || c == '(' || c == ')')
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

} // namespace

void RegisterHbbTVRoutes(THeadEnd &AHeadEnd)
{
    const std::string app = HbbTVAppPath;
    const std::string folder = ParentFolder(app, 0);     // /hbbtv/apps/redbutton
    const std::string apps = ParentFolder(app, 1);       // /hbbtv/apps
    const std::string root = ParentFolder(app, 2);       // /hbbtv

    // The charset parameter is part of the test: the relay must cut it off
    // before it recognises the HbbTV type.
    Serve(AHeadEnd, "hbbtv.app", Pattern(app), IndexDocument, "application/vnd.hbbtv.xhtml+xml; charset=UTF-8");
    Serve(AHeadEnd, "hbbtv.style", Pattern(folder + "/style.css"), StyleSheet, "text/css");
    Serve(AHeadEnd, "hbbtv.script", Pattern(folder + "/app.js"), AppScript, "text/javascript");
    Serve(AHeadEnd, "hbbtv.keys", Pattern(apps + "/common/keys.js"), KeysScript, "application/javascript");
    Serve(AHeadEnd, "hbbtv.picture", Pattern(root + "/img/redbutton.svg"), ButtonPicture, "image/svg+xml");
}

#include "playback/WebMediaPlayer.h"

#include "core/Globals.h"
#include "core/ServiceUrls.h"
#include "platform/DateTime.h"
#include "platform/Platform.h"

#include <QFile>
#include <QStringList>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <algorithm>

using namespace PlayerProtocol;

namespace {
// Time Shaka Player needs to handle a seek outside the live window.
constexpr int CalibrationSettleMs = 500;
}

// The page's host object "bridge": the communication layer assigns a message
// to its ObjectMessage property.
class TPlayerBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ObjectMessage READ ObjectMessage WRITE SetObjectMessage NOTIFY ObjectMessageChanged)
public:
    explicit TPlayerBridge(TWebMediaPlayer *AOwner) : QObject(AOwner), FOwner(AOwner) {}
    QString ObjectMessage() const { return FLast; }
    void SetObjectMessage(const QString &AMessage)
    {
        FLast = AMessage;
        FOwner->DoBeforeNavigate(AMessage);
    }

signals:
    // Never emitted: the page only writes the property.
    void ObjectMessageChanged();

private:
    TWebMediaPlayer *FOwner;
    QString FLast;
};

// Reports every main-frame navigation to the player before it happens.
class TPlayerPage : public QWebEnginePage {
public:
    TPlayerPage(QWebEngineProfile *AProfile, TWebMediaPlayer *AOwner) : QWebEnginePage(AProfile, AOwner), FOwner(AOwner) {}

protected:
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType AType, bool AIsMainFrame) override
    {
        if (!AIsMainFrame)
            return true;
        return FOwner->DoBeforeNavigate(AUrl.toString(QUrl::FullyEncoded), AType != NavigationTypeFormSubmitted);
    }

private:
    TWebMediaPlayer *FOwner;
};

// Gives every request of the player's view for its own server the run's
// access key; the server refuses requests without it, so other programs on
// the machine cannot use the relay. Runs on the engine's IO thread: it only
// reads fields fixed at construction.
class TAccessInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    TAccessInterceptor(int APort, const QByteArray &AKey, QObject *AOwner)
        : QWebEngineUrlRequestInterceptor(AOwner), FPort(APort), FKey(AKey)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo &AInfo) override
    {
        // A document of another site in the view gets no key for its
        // requests; the host's own navigations have no initiator.
        const QUrl initiator = AInfo.initiator();
        if (IsOwn(AInfo.requestUrl()) && (initiator.isEmpty() || IsOwn(initiator)))
            AInfo.setHttpHeader(PlayerProtocol::AccessHeader, FKey);
    }

private:
    bool IsOwn(const QUrl &AUrl) const
    {
        const QString host = AUrl.host().toLower();
        return FPort > 0 && AUrl.scheme() == QLatin1String("http") && AUrl.port(80) == FPort &&
               (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"));
    }

    const int FPort;
    const QByteArray FKey;
};

namespace {

// Exposes the "bridge" object to every document as
// window.chrome.webview.hostObjects.sync.bridge. The web channel connects
// asynchronously, later than a page's first scripts may want to send, so a
// stand-in object exists from the start and forwards what it was given once
// the channel is up; then the channel's own object takes its place.
const char *const BridgeScript = R"JS(
(function() {
  var pending = [];
  var remote = null;
  var standIn = {};
  Object.defineProperty(standIn, "ObjectMessage", {
    get: function() { return ""; },
    set: function(v) { if (remote) { remote.ObjectMessage = v; } else { pending.push(v); } }
  });
  window.chrome = window.chrome || {};
  window.chrome.webview = window.chrome.webview || {};
  window.chrome.webview.hostObjects = window.chrome.webview.hostObjects || {};
  window.chrome.webview.hostObjects.sync = window.chrome.webview.hostObjects.sync || {};
  window.chrome.webview.hostObjects.sync.bridge = standIn;
  var connect = function() {
    if (typeof qt === "undefined" || !qt.webChannelTransport || typeof QWebChannel === "undefined") {
      setTimeout(connect, 5);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function(channel) {
      remote = channel.objects.bridge;
      window.chrome.webview.hostObjects.sync.bridge = remote;
      var queued = pending;
      pending = [];
      for (var i = 0; i < queued.length; ++i) {
        remote.ObjectMessage = queued[i];
      }
    });
  };
  connect();
})();
)JS";

QString ReadText(const QString &AName)
{
    QFile f(AName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// A script result as the text the page's value has in JSON (strings without
// their quotes, which the parsers drop anyway); no value at all reads "null".
QString ResultText(const QVariant &AValue)
{
    if (!AValue.isValid() || AValue.isNull())
        return QStringLiteral("null");
    if (AValue.typeId() == QMetaType::QString)
        return AValue.toString();
    if (AValue.typeId() == QMetaType::Bool)
        return AValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (AValue.canConvert<double>() && AValue.typeId() != QMetaType::QVariantList &&
        AValue.typeId() != QMetaType::QVariantMap)
        return QString::number(AValue.toDouble(), 'g', 17);
    return QString::fromUtf8(QJsonDocument::fromVariant(AValue).toJson(QJsonDocument::Compact));
}

// A text as a script string literal. The addresses come from the line-up and
// from HbbTV applications; inserted verbatim, a quote in one would run as code.
QString ScriptString(const QString &AText)
{
    QJsonDocument doc(QJsonArray{AText});
    QByteArray json = doc.toJson(QJsonDocument::Compact);
    json = json.mid(1, json.size() - 2);  // the array's brackets
    // U+2028/2029 end a line in older script engines' string literals.
    return QString::fromUtf8(json).replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
}

} // namespace

TWebMediaPlayer::TWebMediaPlayer(QWidget *AOwner) : QWidget(AOwner)
{
    FProxy = std::make_unique<TPlayerServer>(MimeMapFile());
    FProxy->Relay().SetOnLoadError([this] {
        // A server worker thread; the receiver marshals. The player outlives
        // every worker: its destructor joins them when it frees the server.
        if (OnLoadError)
            OnLoadError(this);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(false);

    // A profile of its own: the player's user agent must not leak into other
    // browsers of the program, and nothing of a session is kept on disk.
    FProfile = new QWebEngineProfile(this);
    FProfile->setHttpUserAgent(QString::fromLatin1(HbbTVUserAgent));
    FProfile->setUrlRequestInterceptor(new TAccessInterceptor(FProxy->Port(), FProxy->AccessKey(), this));
    FPage = new TPlayerPage(FProfile, this);
    FPage->setBackgroundColor(Qt::black);
    FPage->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    FPage->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);

    QWebEngineScript channelScript;
    channelScript.setName(QStringLiteral("qwebchannel"));
    channelScript.setSourceCode(ReadText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n') +
                                QString::fromLatin1(BridgeScript));
    channelScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    channelScript.setWorldId(QWebEngineScript::MainWorld);
    channelScript.setRunsOnSubFrames(false);
    FPage->scripts().insert(channelScript);

    FBridge = new TPlayerBridge(this);
    FChannel = new QWebChannel(this);
    FChannel->registerObject(QStringLiteral("bridge"), FBridge);
    FPage->setWebChannel(FChannel, QWebEngineScript::MainWorld);

    // A page that went away by itself (another document, a crashed
    // renderer) cannot take the next stream: the next load loads it anew.
    connect(FPage, &QWebEnginePage::loadStarted, this, [this] { FPageReady = false; });
    connect(FPage, &QWebEnginePage::renderProcessTerminated, this, [this] { FPageReady = false; });

    FBrowser = new QWebEngineView(this);
    FBrowser->setPage(FPage);
    FBrowser->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(FBrowser);
    FBrowser->hide();

    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, &TWebMediaPlayer::DoTimer);
    FTimer->start();
}

TWebMediaPlayer::~TWebMediaPlayer()
{
    FDestroying = true;
    FTimer->stop();
    if (FDevTools) {
        FPage->setDevToolsPage(nullptr);
        delete FDevTools.data();
    }
    // The page goes before the profile it uses and the bridge it calls.
    delete FBrowser;
    FBrowser = nullptr;
    delete FPage;
    FPage = nullptr;
    FProxy->Relay().SetOnLoadError(nullptr);
    FProxy->Relay().SaveMimeMap();
    FProxy.reset();
}

QString TWebMediaPlayer::MimeMapFile() const
{
    return GetDataFolder() + QStringLiteral("mime.map");
}

void TWebMediaPlayer::Load(const QString &AFilename, bool AIsRadio, const QString &AHbbTVUrl, const QString &ATriplet)
{
    if (!FBrowser)
        return;
    FProfile->setHttpUserAgent(QString::fromLatin1(HbbTVUserAgent));
    if (!FNavigationHooked) {
        connect(FBrowser, &QWebEngineView::loadFinished, this, &TWebMediaPlayer::DoNavigateComplete);
        FNavigationHooked = true;
    }
    FFileName = AFilename;
    FIsRadio = AIsRadio;
    FHbbTVTriplet = ATriplet;
    FhbbTVUrl = AHbbTVUrl;
    FProxy->Relay().SetChannel(AIsRadio, ATriplet);
    const bool reuse = CanReusePage();
    ++FGeneration;
    ++FNavigation;
    FCalibrating = false;
    FKeySystemReported = false;
    if (reuse) {
        // Loading the page and the player library again costs a good part
        // of a channel change; the page's player takes the next stream as
        // it took the first one.
        DoLoadMedia(QString());
        DoNavigateComplete(true);
        return;
    }
    FPageReady = false;

    const QString base = FProxy->GetLocalBaseUrl();
    if (base.isEmpty()) {
        // Without a port the view would only show an error of its own; say
        // what is wrong instead, once per load.
        Platform::DebugOutput(QStringLiteral("Player: no free local port between 7101 and 7111"));
        FBrowser->setHtml(QStringLiteral(
            "<html><body style=\"background:black;color:#ddd;font-family:sans-serif;margin:2em\">"
            "Wiedergabe nicht m\u00f6glich: Die Ports 7101 bis 7111 sind von anderen Programmen belegt."
            "</body></html>"));
        FBrowser->show();
        if (OnLoadError)
            OnLoadError(this);
        return;
    }
    if (FhbbTVUrl.isEmpty() || FIsRadio)
        FBrowser->setUrl(QUrl(base + QLatin1Char('/')));
    else
        FBrowser->setUrl(QUrl(FProxy->Relay().ReferrerUrl(FhbbTVUrl)));  // escaped for the server
}

void TWebMediaPlayer::Play()
{
    if (FBrowser)
        RunScript(QStringLiteral("video.play();"));
}

void TWebMediaPlayer::Stop()
{
    if (FBrowser)
        RunScript(QStringLiteral("video.pause();"));
}

void TWebMediaPlayer::PerformKeyPress(const QString &AKey)
{
    if (AKey.isEmpty() || !FBrowser)
        return;
    if (AKey == QLatin1String("VK_DEBUG")) {
        ShowDevTools();
        return;
    }
    RunScript(QStringLiteral("performKeypress(%1);").arg(ScriptString(AKey)));
}

void TWebMediaPlayer::ShowDevTools()
{
    if (!FDevTools) {
        FDevTools = new QWebEngineView();
        FDevTools->setAttribute(Qt::WA_DeleteOnClose);
        FDevTools->setWindowTitle(QStringLiteral("Lumaro Max - Entwicklertools"));
        FDevTools->resize(1000, 700);
        FPage->setDevToolsPage(FDevTools->page());
    }
    FDevTools->show();
    FDevTools->raise();
    FDevTools->activateWindow();
}

void TWebMediaPlayer::SetCurrentTime(int64_t AValue)
{
    if (!FBrowser)
        return;
    int64_t position = AValue;
    // After a live calibration positions count from the window start.
    if (FLiveTimeStart != NotMeasured && FStartTime != NotMeasured)
        position += FStartTime;
    RunScript(SeekStatement(position));
}

void TWebMediaPlayer::SetVolume(float AValue)
{
    FVolume = AValue;
    if (FBrowser)
        RunScript(VolumeStatement(AValue));
}

bool TWebMediaPlayer::ShowsOwnPage() const
{
    if (!FPage)
        return false;
    const QString current = FPage->url().toString(QUrl::FullyEncoded);
    const QString local = FProxy->GetLocalBaseUrl();
    return !local.isEmpty() && (current == local || current.startsWith(local + QLatin1Char('/')) ||
                                FProxy->Relay().IsOwnServer(current));
}

bool TWebMediaPlayer::DoBeforeNavigate(const QString &AUrl, bool AMayHold)
{
    if (FDestroying)
        return true;
    if (IsPageMessage(AUrl)) {
        // Any document in the view may write to the bridge; only the
        // player's pages and the applications it relays may steer it.
        if (!ShowsOwnPage()) {
            Platform::DebugOutput(QStringLiteral("Player: ignored a page message of a foreign document: ") +
                                  (FPage ? FPage->url().toString() : QString()));
            return !AUrl.startsWith(QLatin1String("jsevent://"));
        }
        const TPageMessage message = ParsePageMessage(AUrl);
        if (message.Command == QLatin1String("destroyApp"))
            QTimer::singleShot(0, this, [this] { Load(FFileName, FIsRadio, FhbbTVUrl, FHbbTVTriplet); });
        else if (message.Command == QLatin1String("loadMedia"))
            DoLoadMedia(message.Argument);
        else if (message.Command == QLatin1String("keySystemUnavailable"))
            DoKeySystemUnavailable(message.Argument);
        // A navigation to the message itself must not replace the page; an
        // ordinary address that merely carries one proceeds.
        return !AUrl.startsWith(QLatin1String("jsevent://"));
    }
    // The local server is never classified, also not under another loopback
    // name: its own routes answer there.
    const QString local = FProxy->GetLocalBaseUrl();
    if (local.isEmpty() || AUrl.startsWith(local) || FProxy->Relay().IsOwnServer(AUrl))
        return true;
    if (!AUrl.contains(QLatin1String("http://")) && !AUrl.contains(QLatin1String("https://")))
        return true;
    if (!FCheckedUrl.isEmpty() && AUrl == FCheckedUrl) {
        FCheckedUrl.clear();
        return true;
    }
    if (FProxy->Relay().IsKnownApplication(AUrl)) {
        DoClassified(AUrl, ++FNavigation, true);
        return false;
    }
    if (!AMayHold)
        return true;
    // The check fetches the address: it runs on a worker of the relay, so no
    // page can hold the window, and the navigation is made again with the
    // answer. The relay joins its workers before the player goes.
    const int navigation = ++FNavigation;
    FProxy->Relay().ClassifyAsync(AUrl, [this, AUrl, navigation](bool AIsApplication) {
        QMetaObject::invokeMethod(
            this, [this, AUrl, navigation, AIsApplication] { DoClassified(AUrl, navigation, AIsApplication); },
            Qt::QueuedConnection);
    });
    return false;
}

void TWebMediaPlayer::DoClassified(const QString &AUrl, int ANavigation, bool AIsApplication)
{
    // A later load or navigation replaced this one.
    if (FDestroying || !FBrowser || ANavigation != FNavigation)
        return;
    const QUrl target = AIsApplication ? QUrl(FProxy->Relay().ReferrerUrl(AUrl))  // escaped for the server
                                       : QUrl(AUrl);
    if (!AIsApplication)
        FCheckedUrl = target.toString(QUrl::FullyEncoded);
    // Not from inside a navigation request: the page is still deciding.
    QTimer::singleShot(0, this, [this, target, ANavigation] {
        if (FBrowser && !FDestroying && ANavigation == FNavigation)
            FBrowser->setUrl(target);
    });
}

bool TWebMediaPlayer::CanReusePage() const
{
    if (!FPageReady || FIsRadio || !FhbbTVUrl.isEmpty() || !FPage)
        return false;
    const QString local = FProxy->GetLocalBaseUrl();
    return !local.isEmpty() && FPage->url().toString(QUrl::FullyEncoded) == local + QLatin1Char('/');
}

void TWebMediaPlayer::DoKeySystemUnavailable(const QString &ASystems)
{
    // The page reports the failure from its error event and from the load
    // itself; the owner hears it once.
    if (FKeySystemReported)
        return;
    FKeySystemReported = true;
    Platform::DebugOutput(QStringLiteral("Player: no key system for the protected stream (") + ASystems +
                          QStringLiteral(")"));
    if (OnKeySystemUnavailable)
        OnKeySystemUnavailable(this, ASystems);
}

void TWebMediaPlayer::DoLoadMedia(const QString &AArgument)
{
    QString reported = AArgument;
    if (AArgument.isEmpty()) {
        FPageReady = !FIsRadio && FhbbTVUrl.isEmpty();
        QString licence;
        if (OnRequestContentUri)
            OnRequestContentUri(this, licence);
        const QString clearKey = ClearKeyLicenceUrl(licence, ServiceUrls::Licence());
        RunScript(QStringLiteral("loadMedia(%1, %2, %3);")
                      .arg(ScriptString(FFileName), ScriptString(licence), ScriptString(clearKey)));
        FStartTime = NotMeasured;
        FLiveTimeStart = NotMeasured;
        FCalibrating = false;
        ++FGeneration;
        reported = FFileName;
    }
    if (OnPlayContentUri)
        OnPlayContentUri(this, reported);
}

void TWebMediaPlayer::DoNavigateComplete(bool)
{
    if (FDestroying || !FBrowser)
        return;
    if (!FHbbTVTriplet.isEmpty()) {
        const QString channel = FProxy->Relay().ChannelScript();
        if (!channel.isEmpty())
            RunScript(channel);
        RunScript(QStringLiteral("checkVideoHandler();"));
    }
    FBrowser->show();
}

void TWebMediaPlayer::DoTimer()
{
    if (!isVisible() || !FBrowser)
        return;
    RunScript(StateScript(), [this](const QString &AReply) { DoStateReply(AReply); });
}

void TWebMediaPlayer::DoStateReply(const QString &AReply)
{
    const TPolledState state = ParseStateReply(AReply);
    FVideoWidth = state.VideoWidth;
    FVideoHeight = state.VideoHeight;
    FVolume = state.Volume;
    FPosition = state.Position;
    FDuration = state.Duration;
    FMediaState = state.State;

    if (FDuration != LiveDuration)
        return;
    if (FStartTime == NotMeasured) {
        StartCalibration();
        return;
    }
    const TLiveWindow window = LiveWindow(FPosition, FStartTime, FLiveTimeStart, TickCount(), FLiveTickStart);
    FPosition = window.Position;
    FDuration = window.Duration;
}

void TWebMediaPlayer::StartCalibration()
{
    if (FCalibrating || !FBrowser)
        return;
    FCalibrating = true;
    // The streaming page knows the seekable window: the position and the
    // window start are read together, and nothing is fetched again. Pages
    // without it (an application's own player) are calibrated by seeking.
    RunScript(QStringLiteral("typeof liveWindow === \"function\" ? liveWindow() : \"none\";"),
              [this](const QString &AReply) {
                  FCalibrating = false;
                  if (AReply == QLatin1String("none")) {
                      StartSeekCalibration();
                      return;
                  }
                  // Not known yet (the stream is still loading): the next
                  // poll asks again.
                  const QStringList parts = AReply.split(QLatin1Char(','));
                  if (parts.size() < 2)
                      return;
                  FLiveTimeStart = ParseTimeReply(parts[0]);
                  FStartTime = std::min(ParseTimeReply(parts[1]), FLiveTimeStart);
                  FLiveTickStart = TickCount();
              });
}

void TWebMediaPlayer::StartSeekCalibration()
{
    if (FCalibrating || !FBrowser)
        return;
    FCalibrating = true;
    RunScript(QStringLiteral("video.currentTime;"), [this](const QString &AReply) {
        FLiveTimeStart = ParseTimeReply(AReply);
        RunScript(QStringLiteral("video.currentTime = 0;"));
        // The element takes 0 at once; Shaka Player moves the playhead to the
        // start of the seekable window only when it handles the seek, so the
        // position is read a moment later.
        const int generation = FGeneration;
        QTimer::singleShot(CalibrationSettleMs, this, [this, generation] {
            if (FDestroying || generation != FGeneration)
                return;
            RunScript(QStringLiteral("video.currentTime;"), [this](const QString &AStart) {
                FStartTime = ParseTimeReply(AStart);
                FLiveTickStart = TickCount();
                RunScript(SeekStatement(FLiveTimeStart));
                FCalibrating = false;
            });
        });
    });
}

void TWebMediaPlayer::RunScript(const QString &AScript)
{
    if (FPage && !FDestroying)
        FPage->runJavaScript(AScript, QWebEngineScript::MainWorld);
}

void TWebMediaPlayer::RunScript(const QString &AScript, std::function<void(const QString &)> AResult)
{
    if (!FPage || FDestroying)
        return;
    const int generation = FGeneration;
    QPointer<TWebMediaPlayer> self(this);
    FPage->runJavaScript(AScript, QWebEngineScript::MainWorld,
                         [self, generation, result = std::move(AResult)](const QVariant &AValue) {
                             // Results of an earlier page, or arriving while the
                             // player is being torn down, are dropped.
                             if (!self || self->FDestroying || self->FGeneration != generation)
                                 return;
                             result(ResultText(AValue));
                         });
}

#include "WebMediaPlayer.moc"

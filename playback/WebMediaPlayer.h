#pragma once
// The control that plays a channel: an embedded Chromium web view loads a
// player page (Shaka Player, or a bare video element for radio) from the local
// server, page and host talk through a "bridge" host object, and a 1000 ms
// poll keeps the video element's state in fields the player facade reads.

#include "media/MediaState.h"
#include "media/PlayerServer.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class QWebEngineView;
class QWebEngineProfile;
class QWebChannel;
class TPlayerBridge;
class TPlayerPage;

class TWebMediaPlayer : public QWidget {
    Q_OBJECT
public:
    // The owner supplies the DRM licence address (UI thread).
    using TOnRequestContentUri = std::function<void(QObject *ASender, QString &AUri)>;
    // The content address now being played (UI thread).
    using TOnPlayContentUri = std::function<void(QObject *ASender, const QString &AUri)>;
    // Fetching an HbbTV application failed: raised on a server worker thread,
    // the receiver marshals to the UI thread.
    using TNotify = std::function<void(QObject *ASender)>;

    explicit TWebMediaPlayer(QWidget *AOwner = nullptr);
    ~TWebMediaPlayer() override;

    void Load(const QString &AFilename, bool AIsRadio, const QString &AHbbTVUrl, const QString &ATriplet);
    void Play();
    void Stop();   // pauses; the stream stays loaded
    void PerformKeyPress(const QString &AKey);

    int64_t Duration() const { return FDuration; }
    TMediaState State() const { return FMediaState; }
    int64_t CurrentTime() const { return FPosition; }
    void SetCurrentTime(int64_t AValue);
    float Volume() const { return FVolume; }
    void SetVolume(float AValue);
    int VideoWidth() const { return FVideoWidth; }
    int VideoHeight() const { return FVideoHeight; }
    QString Filename() const { return FFileName; }
    QWebEngineView *Browser() const { return FBrowser; }
    TPlayerServer &Server() { return *FProxy; }
    // Live calibration values (100-ns units; PlayerProtocol::NotMeasured until measured).
    int64_t StartTime() const { return FStartTime; }
    int64_t LiveTimeStart() const { return FLiveTimeStart; }

    // The stream is protected and the engine offers none of its key systems
    // (ASystems: the systems the stream names, space-separated, may be
    // empty). UI thread; raised at most once per load.
    using TOnKeySystemUnavailable = std::function<void(QObject *ASender, const QString &ASystems)>;

    TOnRequestContentUri OnRequestContentUri;
    TOnPlayContentUri OnPlayContentUri;
    TNotify OnLoadError;
    TOnKeySystemUnavailable OnKeySystemUnavailable;

    // A page message or a navigation the browser is about to make; returns
    // false to cancel it. Messages arrive through the bridge host object
    // (a navigation to "jsevent://" never reaches this engine's hook) and
    // count only while the view shows a page of the player's own server.
    // An address not known as an HbbTV application is checked off the
    // user-interface thread: the navigation is held and made again once the
    // answer is there; AMayHold false (a form submission, which cannot be
    // repeated) decides from the application cache alone.
    bool DoBeforeNavigate(const QString &AUrl, bool AMayHold = true);
    // The view shows a page of the player's own server (the player pages or
    // a relayed application).
    bool ShowsOwnPage() const;
    // The poll reply handling, also used by tests without a page.
    void DoStateReply(const QString &AReply);

private:
    void DoNavigateComplete(bool AOk);
    void DoTimer();
    void DoLoadMedia(const QString &AArgument);
    void DoClassified(const QString &AUrl, int ANavigation, bool AIsApplication);
    void StartCalibration();
    void StartSeekCalibration();
    void DoKeySystemUnavailable(const QString &ASystems);
    // The streaming page of the previous load is still shown and ready: the
    // next stream can be handed to it without loading the page again.
    bool CanReusePage() const;
    void RunScript(const QString &AScript);
    void RunScript(const QString &AScript, std::function<void(const QString &)> AResult);
    void ShowDevTools();
    QString MimeMapFile() const;

    // Every field below is used on the UI thread only; what the server's
    // workers share with it lives in the relay, under the relay's lock.
    QWebEngineView *FBrowser = nullptr;
    QWebEngineProfile *FProfile = nullptr;
    TPlayerPage *FPage = nullptr;
    QWebChannel *FChannel = nullptr;
    TPlayerBridge *FBridge = nullptr;
    QPointer<QWebEngineView> FDevTools;
    std::unique_ptr<TPlayerServer> FProxy;
    QTimer *FTimer = nullptr;

    float FVolume = 0.0f;
    int64_t FPosition = 0;
    int64_t FDuration = 0;
    TMediaState FMediaState = TMediaState::Unavailable;
    int FVideoWidth = 0;
    int FVideoHeight = 0;
    QString FFileName;
    int64_t FStartTime = PlayerProtocol::NotMeasured;
    int64_t FLiveTimeStart = PlayerProtocol::NotMeasured;
    uint64_t FLiveTickStart = 0;
    QString FHbbTVTriplet;
    QString FhbbTVUrl;
    bool FIsRadio = false;
    bool FNavigationHooked = false;
    // The streaming page asked for its stream in the current page load, and
    // the key-system failure of this load was reported already.
    bool FPageReady = false;
    bool FKeySystemReported = false;
    // A live calibration chain is under way; a second one would read the
    // position the first just moved to the window start as the live point.
    bool FCalibrating = false;
    // Counts page loads, so results of scripts run for an earlier page are dropped.
    int FGeneration = 0;
    // Counts loads and held navigations: only the latest held one is made.
    int FNavigation = 0;
    // An address found not to be an application, let through once.
    QString FCheckedUrl;
    bool FDestroying = false;
};

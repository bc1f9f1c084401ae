/*
 * Two player widgets. TMediaPlayer records what was loaded and answers every playback query with
 * zero or Unavailable. THbbTVPlayer embeds a TWebMediaPlayer, forwards controls to it and routes
 * its callbacks to its own. It answers content-URI requests with the licence URL and device id.
 * Load errors raised on a worker thread are queued to the user-interface thread while the worker
 * waits. A set of wait objects lets the destructor release workers that are still waiting.
 */
#include "playback/MediaPlayer.h"

#include "platform/UiThread.h"
#include "playback/WebMediaPlayer.h"
#include "core/ServiceUrls.h"

#include <QPointer>
#include <QVBoxLayout>

// The device id every player starts with, which ComposeLicenceUrl appends.
const char *const PlayerDeviceId = "ZjI5YzE4ODgtYTdkNC00Y2IxLWI1MDMtMzQ3ZTBhOWM2NjFk";

QString DefaultLicenceUrl()
{
    return ServiceUrls::Licence() + QStringLiteral("/lspWV");
}

QString ComposeLicenceUrl(const QString &ALicenseUrl, const QString &ADeviceId)
{
    // An empty ALicenseUrl falls back to the default. Licence "L" with device "D" gives
    // "L?deviceId=D".
    const QString licence = ALicenseUrl.isEmpty() ? DefaultLicenceUrl() : ALicenseUrl;
    return licence + QStringLiteral("?deviceId=") + ADeviceId;
}

// ------------------------------------------------------------------ TMediaPlayer

TMediaPlayer::TMediaPlayer(QWidget *AOwner) : QWidget(AOwner), FDeviceId(QString::fromLatin1(PlayerDeviceId)) {}

TMediaPlayer::~TMediaPlayer() = default;

// These base members do nothing; THbbTVPlayer overrides them.
int64_t TMediaPlayer::CurrentTime() const { return 0; }
int64_t TMediaPlayer::Duration() const { return 0; }
void TMediaPlayer::SetCurrentTime(int64_t) {}
TMediaState TMediaPlayer::State() const { return TMediaState::Unavailable; }
double TMediaPlayer::Volume() const { return 0.0; }
void TMediaPlayer::SetVolume(double) {}
void TMediaPlayer::Stop() {}
void TMediaPlayer::Play() {}
void TMediaPlayer::PerformKeyPress(const QString &) {}

void TMediaPlayer::Load(const QString &AUrl, const QString &ALicenseUrl, bool AIsRadio, const QString &AHbbTVUrl,
                        const QString &AHbbTVTriplet)
{
    // Kept so DoRequestContentUri can read FLicenseUrl later.
    FFilename = AUrl;
    FLicenseUrl = ALicenseUrl;
    FIsRadio = AIsRadio;
    FHbbTVUrl = AHbbTVUrl;
    FHbbTVTriplet = AHbbTVTriplet;
}

// ------------------------------------------------------------------ THbbTVPlayer

void THbbTVPlayer::TWait::Release()
{
    {
        // Done is set under the lock that the waiting predicate reads, so no wake-up is lost.
        std::lock_guard<std::mutex> lock(Lock);
        Done = true;
    }
    Signal.notify_all();
}

THbbTVPlayer::THbbTVPlayer(QWidget *AOwner) : TMediaPlayer(AOwner)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FMediaPlayer = new TWebMediaPlayer(this);
    layout->addWidget(FMediaPlayer);
    // The web player calls these callbacks, and DoLoadError handles being called off the
    // user-interface thread.
    FMediaPlayer->OnRequestContentUri = [this](QObject *ASender, QString &AUri) { DoRequestContentUri(ASender, AUri); };
    FMediaPlayer->OnPlayContentUri = [this](QObject *ASender, const QString &AUri) { DoPlayContentUri(ASender, AUri); };
    FMediaPlayer->OnLoadError = [this](QObject *ASender) { DoLoadError(ASender); };
    FMediaPlayer->OnKeySystemUnavailable = [this](QObject *, const QString &ASystems) {
        if (OnKeySystemUnavailable)
            OnKeySystemUnavailable(this, ASystems);
    };
}

THbbTVPlayer::~THbbTVPlayer()
{
    // Workers waiting for the UI thread are let go first: the web player's
    // server joins them on destruction, and this thread will not run their
    // handlers any more.
    {
        // The same lock DoLoadError takes, so no new wait is registered once FClosing is set.
        std::lock_guard<std::mutex> lock(FWaitLock);
        FClosing = true;
        for (const auto &wait : FWaits)
            wait->Release();
    }
    // Deleted only after every waiter is released, because its server joins those worker threads.
    delete FMediaPlayer;
    FMediaPlayer = nullptr;
}

int64_t THbbTVPlayer::CurrentTime() const { return FMediaPlayer->CurrentTime(); }
int64_t THbbTVPlayer::Duration() const { return FMediaPlayer->Duration(); }
void THbbTVPlayer::SetCurrentTime(int64_t AValue) { FMediaPlayer->SetCurrentTime(AValue); }
TMediaState THbbTVPlayer::State() const { return FMediaPlayer->State(); }
double THbbTVPlayer::Volume() const { return FMediaPlayer->Volume(); }
void THbbTVPlayer::SetVolume(double AValue) { FMediaPlayer->SetVolume(static_cast<float>(AValue)); }
void THbbTVPlayer::Stop() { FMediaPlayer->Stop(); }
void THbbTVPlayer::Play() { FMediaPlayer->Play(); }
void THbbTVPlayer::PerformKeyPress(const QString &AKey) { FMediaPlayer->PerformKeyPress(AKey); }

void THbbTVPlayer::Load(const QString &AUrl, const QString &ALicenseUrl, bool AIsRadio, const QString &AHbbTVUrl,
                        const QString &AHbbTVTriplet)
{
    TMediaPlayer::Load(AUrl, ALicenseUrl, AIsRadio, AHbbTVUrl, AHbbTVTriplet);
    // The base stores FLicenseUrl first, so a content-URI request from the web player already
    // finds it.
    FMediaPlayer->Load(AUrl, AIsRadio, AHbbTVUrl, AHbbTVTriplet);
}

void THbbTVPlayer::DoRequestContentUri(QObject *, QString &AUri)
{
    // The web player receives the licence URL through this out-parameter.
    AUri = ComposeLicenceUrl(FLicenseUrl, FDeviceId);
}

void THbbTVPlayer::DoPlayContentUri(QObject *, const QString &AUri)
{
    if (OnMediaChange)
        OnMediaChange(this, AUri);
}

void THbbTVPlayer::DoLoadError(QObject *)
{
    // The queued task may run after this player is gone, and the QPointer then turns the call into
    // nothing.
    QPointer<THbbTVPlayer> self(this);
    auto raise = [self] {
        if (self && self->OnLoadError)
            self->OnLoadError(self.data());
    };
    if (UiThread::IsUiThread()) {
        raise();
        return;
    }
    // Shared by this worker, the queued task and FWaits. It stays alive until the last holder lets
    // go.
    auto wait = std::make_shared<TWait>();
    {
        std::lock_guard<std::mutex> lock(FWaitLock);
        // Once the destructor has started, the error is dropped.
        if (FClosing)
            return;
        FWaits.insert(wait);
    }
    // If the destructor already released the wait, the handler is skipped. Either way the worker
    // is released.
    UiThread::Queue([raise, wait] {
        bool released;
        {
            std::lock_guard<std::mutex> lock(wait->Lock);
            released = wait->Done;
        }
        if (!released)
            raise();
        wait->Release();
    });
    {
        std::unique_lock<std::mutex> lock(wait->Lock);
        // Blocks until the queued task ran or the destructor released the wait.
        wait->Signal.wait(lock, [&wait] { return wait->Done; });
    }
    std::lock_guard<std::mutex> lock(FWaitLock);
    FWaits.erase(wait);
}

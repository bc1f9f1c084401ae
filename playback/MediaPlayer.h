#pragma once
// The playback vocabulary of the video window: load, play, stop, seek, volume,
// state, duration and remote keys. TMediaPlayer itself plays nothing (it is
// also the test double of the video window); THbbTVPlayer plays through an
// embedded web player and composes the DRM licence address.

#include "media/MediaState.h"

#include <QString>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

class TWebMediaPlayer;

// The fixed device id sent with every licence request.
extern const char *const PlayerDeviceId;

// The licence address of one request: ALicenseUrl, or the licence service's
// Widevine address when it is empty, then "?deviceId=" and ADeviceId. The
// separator is always "?": the licence service reads the value this way even
// after a query of its own.
QString ComposeLicenceUrl(const QString &ALicenseUrl, const QString &ADeviceId);
// The licence service's Widevine address ("/lspWV").
QString DefaultLicenceUrl();

class TMediaPlayer : public QWidget {
    Q_OBJECT
public:
    using TNotify = std::function<void(QObject *ASender)>;
    using TOnMediaUriChange = std::function<void(QObject *ASender, const QString &AUri)>;

    explicit TMediaPlayer(QWidget *AOwner = nullptr);
    ~TMediaPlayer() override;

    // Positions and durations in 100-ns units, volume 0.0 to 1.0.
    virtual int64_t CurrentTime() const;
    virtual int64_t Duration() const;
    virtual void SetCurrentTime(int64_t AValue);
    virtual TMediaState State() const;
    virtual double Volume() const;
    virtual void SetVolume(double AValue);
    virtual void Stop();   // pauses
    virtual void Play();
    virtual void Load(const QString &AUrl, const QString &ALicenseUrl, bool AIsRadio, const QString &AHbbTVUrl,
                      const QString &AHbbTVTriplet);
    virtual void PerformKeyPress(const QString &AKey);

    QString Filename() const { return FFilename; }
    QString LicenseUrl() const { return FLicenseUrl; }
    QString HbbTVUrl() const { return FHbbTVUrl; }
    QString HbbTVTriplet() const { return FHbbTVTriplet; }
    bool IsRadio() const { return FIsRadio; }
    QString DeviceId() const { return FDeviceId; }
    void SetDeviceId(const QString &AValue) { FDeviceId = AValue; }

    TNotify OnLoadError;
    TOnMediaUriChange OnMediaChange;
    // The stream is protected and no key system it names is available
    // (AUri: those systems, space-separated; may be empty). UI thread.
    TOnMediaUriChange OnKeySystemUnavailable;

protected:
    QString FLicenseUrl;
    QString FDeviceId;
    QString FFilename;
    QString FHbbTVUrl;
    QString FHbbTVTriplet;
    bool FIsRadio = false;
};

class THbbTVPlayer : public TMediaPlayer {
    Q_OBJECT
public:
    explicit THbbTVPlayer(QWidget *AOwner = nullptr);
    ~THbbTVPlayer() override;

    int64_t CurrentTime() const override;
    int64_t Duration() const override;
    void SetCurrentTime(int64_t AValue) override;
    TMediaState State() const override;
    double Volume() const override;
    void SetVolume(double AValue) override;
    void Stop() override;
    void Play() override;
    void Load(const QString &AUrl, const QString &ALicenseUrl, bool AIsRadio, const QString &AHbbTVUrl,
              const QString &AHbbTVTriplet) override;
    void PerformKeyPress(const QString &AKey) override;

    TWebMediaPlayer *MediaPlayer() const { return FMediaPlayer; }

    // Handlers of the web player's events.
    void DoRequestContentUri(QObject *ASender, QString &AUri);
    void DoPlayContentUri(QObject *ASender, const QString &AUri);
    // Called on a local-server worker thread: runs OnLoadError on the UI
    // thread and waits for it (on the UI thread itself it runs at once).
    void DoLoadError(QObject *ASender);

private:
    // One worker waiting for the UI thread; released when the handler has run
    // or when the player goes away first (the handler then never runs).
    struct TWait {
        std::mutex Lock;   // guards Done
        std::condition_variable Signal;
        bool Done = false;
        void Release();
    };

    TWebMediaPlayer *FMediaPlayer = nullptr;
    // FWaitLock guards FWaits and FClosing.
    std::mutex FWaitLock;
    std::set<std::shared_ptr<TWait>> FWaits;
    bool FClosing = false;
};

#pragma once
// Media keys, the desktop's sound menu and phone remotes speak MPRIS 2.2 over
// the session bus. This service publishes the active video window there as
// "org.mpris.MediaPlayer2.lumaromax": the window describes itself through
// IMprisTarget, and Update() (called on every change and by the window's
// heartbeat) sends PropertiesChanged for what changed since the last call.
// Without a session bus nothing is registered and nothing fails.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>

// What MPRIS shows of a video window at one moment.
struct TMprisState {
    enum class TStatus { Stopped, Playing, Paused };
    TStatus Status = TStatus::Stopped;
    double Volume = 0;              // 0.0 .. 1.0
    int64_t PositionUs = 0;         // within the time-shift window or the media file
    int64_t LengthUs = 0;           // media length for the metadata; 0 for a live channel
    int64_t SeekRangeUs = 0;        // positions 0 .. this can be sought (time-shift window or file)
    bool CanPlay = false;
    bool CanPause = false;
    bool CanSeek = false;
    bool CanGoNext = false;
    bool CanGoPrevious = false;
    QString TrackKey;               // changes with the channel or media (channel id, media address)
    QString Title;                  // programme or media title
    QString ChannelName;
    QString ArtUrl;                 // channel logo as a file or web address; empty: none

    bool operator==(const TMprisState &) const = default;
};

// Implemented by the video window.
class IMprisTarget {
public:
    virtual ~IMprisTarget() = default;
    virtual TMprisState MprisState() = 0;
    virtual void MprisRaise() = 0;
    virtual void MprisPlay() = 0;
    virtual void MprisPause() = 0;
    virtual void MprisStop() = 0;
    virtual void MprisNext() = 0;
    virtual void MprisPrevious() = 0;
    virtual void MprisSetVolume(double AVolume) = 0;
    // Absolute position within the window or file, already clamped by the caller.
    virtual void MprisSetPosition(int64_t APositionUs) = 0;
};

class TMprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *ServiceName = "org.mpris.MediaPlayer2.lumaromax";
    static constexpr const char *ObjectPath = "/org/mpris/MediaPlayer2";

    explicit TMprisService(QObject *AParent = nullptr);
    ~TMprisService() override;

    // Registers on ABus (the session bus by default). False, quietly, when the
    // bus is not there or the name is taken.
    bool Register(const QDBusConnection &ABus = QDBusConnection::sessionBus());
    bool Registered() const { return FRegistered; }

    // The window MPRIS controls; nullptr when no video window is open.
    void SetTarget(IMprisTarget *ATarget);
    IMprisTarget *Target() const { return FTarget; }
    // Reads the target again and announces what changed.
    void Update();

    // The state last read (what the bus sees).
    const TMprisState &State() const { return FState; }
    QVariantMap Metadata() const;
    QString PlaybackStatus() const;
    // "/org/lumaromax/track/<n>": a valid object path that changes with TrackKey.
    QString TrackId() const;

    // Player operations as the bus calls them.
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Raise();
    void SetVolume(double AVolume);
    void Seek(int64_t AOffsetUs);
    void SetPosition(const QString &ATrackId, int64_t APositionUs);

signals:
    // Position jumped (a seek), in microseconds; MPRIS's Seeked signal.
    void Seeked(qlonglong APositionUs);

private:
    void EmitChanged(const char *AInterface, const QVariantMap &AChanged);

    QDBusConnection FBus;
    IMprisTarget *FTarget = nullptr;
    TMprisState FState;
    int FTrackNumber = 0;
    bool FRegistered = false;
};

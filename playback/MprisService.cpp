/*
 * Publishes the service's state on D-Bus through two adaptors, one for each MPRIS interface. Their
 * property getters read the state that Update() last stored, and their slots call the service's
 * player operations. Update() pulls a fresh TMprisState from the target, normalises it, and sends
 * one PropertiesChanged carrying only the properties that differ. Each operation calls the target
 * only when the stored flags allow it, then calls Update(). Nothing is sent until Register()
 * succeeds, though the state is tracked either way. Seek and SetPosition also emit Seeked with the
 * position read back after the jump.
 */
#include "playback/MprisService.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

const char *const RootInterface = "org.mpris.MediaPlayer2";
const char *const PlayerInterface = "org.mpris.MediaPlayer2.Player";

// The root interface: who we are.
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    // Created with the service as the adaptor's parent object, which owns it. FService is that
    // same object, so it lives as long as the adaptor does.
    TMprisRootAdaptor(QObject *AObject, TMprisService *AService) : QDBusAbstractAdaptor(AObject), FService(AService) {}
    // Fixed answers: the bus may raise the window but never quit the program, there is no track
    // list, and no URI schemes or MIME types are offered.
    bool CanQuit() const { return false; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Lumaro Max"); }
    QString DesktopEntry() const { return QStringLiteral("lumaromax"); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }
public slots:
    void Raise() { FService->Raise(); }
    // Accepted and ignored, in keeping with CanQuit being false.
    void Quit() {}

private:
    TMprisService *FService;
};

// The Player interface. Its getters read the service's last stored state rather than asking the
// window, so a client sees what the last Update() saw.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    TMprisPlayerAdaptor(QObject *AObject, TMprisService *AService) : QDBusAbstractAdaptor(AObject), FService(AService)
    {
        // The service's Seeked is re-emitted as this adaptor's own signal, which sends it out
        // under the Player interface.
        connect(AService, &TMprisService::Seeked, this, &TMprisPlayerAdaptor::Seeked);
    }
    QString PlaybackStatus() const { return FService->PlaybackStatus(); }
    // MinimumRate and MaximumRate both read Rate, so the only rate offered is 1.0, and SetRate
    // ignores any other value.
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const { return FService->Metadata(); }
    double Volume() const { return FService->State().Volume; }
    void SetVolume(double AVolume) { FService->SetVolume(AVolume); }
    // Whatever Update() last stored, not a fresh reading; the window's heartbeat keeps it current.
    qlonglong Position() const { return FService->State().PositionUs; }
    bool CanGoNext() const { return FService->State().CanGoNext; }
    bool CanGoPrevious() const { return FService->State().CanGoPrevious; }
    bool CanPlay() const { return FService->State().CanPlay; }
    bool CanPause() const { return FService->State().CanPause; }
    bool CanSeek() const { return FService->State().CanSeek; }
    bool CanControl() const { return true; }
public slots:
    void Next() { FService->Next(); }
    void Previous() { FService->Previous(); }
    void Pause() { FService->Pause(); }
    void PlayPause() { FService->PlayPause(); }
    void Stop() { FService->Stop(); }
    void Play() { FService->Play(); }
    void Seek(qlonglong AOffset) { FService->Seek(AOffset); }
    void SetPosition(const QDBusObjectPath &ATrackId, qlonglong APosition)
    {
        FService->SetPosition(ATrackId.path(), APosition);
    }
    void OpenUri(const QString &) {}
signals:
    void Seeked(qlonglong Position);

private:
    TMprisService *FService;
};

} // namespace

// FBus starts as an unnamed connection that is not connected, and Register replaces it. The
// adaptors attach to this object, so registering the object exports both interfaces.
TMprisService::TMprisService(QObject *AParent) : QObject(AParent), FBus(QString())
{
    new TMprisRootAdaptor(this, this);
    new TMprisPlayerAdaptor(this, this);
}

TMprisService::~TMprisService()
{
    // Only a registration made by Register is undone; a service that never registered leaves the
    // bus alone.
    if (FRegistered) {
        FBus.unregisterObject(QLatin1String(ObjectPath));
        FBus.unregisterService(QLatin1String(ServiceName));
    }
}

bool TMprisService::Register(const QDBusConnection &ABus)
{
    // Registers once only. A second call, or a bus that is not connected, returns false and
    // changes nothing.
    if (FRegistered || !ABus.isConnected())
        return false;
    FBus = ABus;
    if (!FBus.registerObject(QLatin1String(ObjectPath), this))
        return false;
    // When the name is taken, the object path is withdrawn again, so a failure leaves nothing half
    // registered.
    if (!FBus.registerService(QLatin1String(ServiceName))) {
        FBus.unregisterObject(QLatin1String(ObjectPath));
        return false;
    }
    FRegistered = true;
    return true;
}

void TMprisService::SetTarget(IMprisTarget *ATarget)
{
    // Updates at once, so the bus sees the new window. With nullptr it sees the empty default
    // state: Stopped, volume 0 and every Can flag false.
    FTarget = ATarget;
    Update();
}

QString TMprisService::PlaybackStatus() const
{
    // Stopped only breaks, so it and any value outside the enum reach the final return.
    switch (FState.Status) {
    case TMprisState::TStatus::Playing:
        return QStringLiteral("Playing");
    case TMprisState::TStatus::Paused:
        return QStringLiteral("Paused");
    case TMprisState::TStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QString TMprisService::TrackId() const
{
    // With no track this is the MPRIS NoTrack path. Otherwise the path carries FTrackNumber, which
    // Update bumps whenever TrackKey changes, so a SetPosition aimed at an earlier channel no
    // longer matches.
    if (FState.TrackKey.isEmpty())
        return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    return QStringLiteral("/org/lumaromax/track/%1").arg(FTrackNumber);
}

QVariantMap TMprisService::Metadata() const
{
    QVariantMap map;
    // mpris:trackid is always present, even without a track; the other keys appear only when there
    // is one.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
    if (FState.TrackKey.isEmpty())
        return map;
    // A live channel reports length 0, so mpris:length is left out rather than sent as zero.
    if (FState.LengthUs > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(FState.LengthUs));
    // Without a programme title the channel name stands as the title. xesam:artist is a list of
    // strings, so the name goes into a one-element list.
    const QString title = FState.Title.isEmpty() ? FState.ChannelName : FState.Title;
    if (!title.isEmpty())
        map.insert(QStringLiteral("xesam:title"), title);
    if (!FState.ChannelName.isEmpty()) {
        map.insert(QStringLiteral("xesam:artist"), QStringList{FState.ChannelName});
        map.insert(QStringLiteral("xesam:album"), FState.ChannelName);
    }
    if (!FState.ArtUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), FState.ArtUrl);
    return map;
}

void TMprisService::Update()
{
    // With no target the default state is read, so a closed window reads as stopped.
    TMprisState next = FTarget ? FTarget->MprisState() : TMprisState();
    // Normalised before the comparison: a NaN volume becomes 0 and 1.4 becomes 1.0, and negative
    // lengths, ranges and positions become 0.
    if (!std::isfinite(next.Volume))
        next.Volume = 0;
    next.Volume = std::clamp(next.Volume, 0.0, 1.0);
    next.LengthUs = std::max<int64_t>(0, next.LengthUs);
    next.SeekRangeUs = std::max<int64_t>(0, next.SeekRangeUs);
    next.PositionUs = std::max<int64_t>(0, next.PositionUs);
    // PositionUs is part of the comparison. A state that only advanced in position is stored below
    // but announces nothing, because the list of changes stays empty.
    if (next == FState)
        return;
    const TMprisState previous = FState;
    // Counted before FState changes, so the Metadata built below already carries the new track id.
    if (next.TrackKey != previous.TrackKey)
        ++FTrackNumber;
    FState = next;

    QVariantMap changed;
    if (next.Status != previous.Status)
        changed.insert(QStringLiteral("PlaybackStatus"), PlaybackStatus());
    if (next.Volume != previous.Volume)
        changed.insert(QStringLiteral("Volume"), next.Volume);
    if (next.TrackKey != previous.TrackKey || next.Title != previous.Title || next.ChannelName != previous.ChannelName
        || next.ArtUrl != previous.ArtUrl || next.LengthUs != previous.LengthUs)
        changed.insert(QStringLiteral("Metadata"), Metadata());
    // Each Can flag is announced only when it flipped.
    const struct {
        const char *Name;
        bool Now, Before;
    } flags[] = {
        {"CanPlay", next.CanPlay, previous.CanPlay},
        {"CanPause", next.CanPause, previous.CanPause},
        {"CanSeek", next.CanSeek, previous.CanSeek},
        {"CanGoNext", next.CanGoNext, previous.CanGoNext},
        {"CanGoPrevious", next.CanGoPrevious, previous.CanGoPrevious},
    };
    for (const auto &flag : flags)
        if (flag.Now != flag.Before)
            changed.insert(QLatin1String(flag.Name), flag.Now);
    // Position is read by clients when they need it; MPRIS announces only
    // jumps (Seeked), not the steady advance of playback.
    if (!changed.isEmpty())
        EmitChanged(PlayerInterface, changed);
}

void TMprisService::EmitChanged(const char *AInterface, const QVariantMap &AChanged)
{
    // Without registration FBus is not connected; Update still tracks the state, but nothing is
    // sent.
    if (!FRegistered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(ObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // PropertiesChanged takes three arguments: the interface name, the changed properties, and an
    // empty list of invalidated ones.
    signal << QLatin1String(AInterface) << AChanged << QStringList();
    FBus.send(signal);
}

void TMprisService::Play()
{
    // Each operation is gated by the state last read, not by asking the window again. It calls
    // Update afterwards so the result is announced at once.
    if (FTarget && FState.CanPlay)
        FTarget->MprisPlay();
    Update();
}

void TMprisService::Pause()
{
    if (FTarget && FState.CanPause)
        FTarget->MprisPause();
    Update();
}

void TMprisService::PlayPause()
{
    if (FState.Status == TMprisState::TStatus::Playing)
        Pause();
    else
        Play();
}

void TMprisService::Stop()
{
    if (FTarget)
        FTarget->MprisStop();
    Update();
}

void TMprisService::Next()
{
    if (FTarget && FState.CanGoNext)
        FTarget->MprisNext();
    Update();
}

void TMprisService::Previous()
{
    if (FTarget && FState.CanGoPrevious)
        FTarget->MprisPrevious();
    Update();
}

void TMprisService::Raise()
{
    if (FTarget)
        FTarget->MprisRaise();
}

void TMprisService::SetVolume(double AVolume)
{
    // A NaN or infinite volume is dropped; other values are clamped, so 1.5 reaches the window as
    // 1.0.
    if (!FTarget || !std::isfinite(AVolume))
        return;
    FTarget->MprisSetVolume(std::clamp(AVolume, 0.0, 1.0));
    Update();
}

void TMprisService::Seek(int64_t AOffsetUs)
{
    if (!FTarget || !FState.CanSeek)
        return;
    // Saturating: a client may send any 64-bit offset.
    const int64_t position = FState.PositionUs;
    // The first branch stops position + offset from overflowing. Example: a position of 10 s with
    // an offset of -15 s gives -5 s, raised to 0 below. A position of 10 s with an offset of +3 h
    // in a 2 h range ends at the range's end.
    int64_t target = AOffsetUs > 0 && position > INT64_MAX - AOffsetUs ? INT64_MAX
                     : AOffsetUs < 0 && position < INT64_MIN - AOffsetUs ? 0
                                                                         : position + AOffsetUs;
    target = std::max<int64_t>(0, target);
    target = std::min(target, FState.SeekRangeUs);
    FTarget->MprisSetPosition(target);
    Update();
    // Seeked carries the position read back from the window after the jump, which may differ from
    // target.
    emit Seeked(qlonglong(FState.PositionUs));
}

void TMprisService::SetPosition(const QString &ATrackId, int64_t APositionUs)
{
    // Stale requests (another track by now) and positions outside the
    // window are ignored, as MPRIS asks.
    if (!FTarget || !FState.CanSeek || ATrackId != TrackId() || APositionUs < 0)
        return;
    // Unlike Seek, a position past the seekable range is ignored, not clamped.
    if (APositionUs > FState.SeekRangeUs)
        return;
    FTarget->MprisSetPosition(APositionUs);
    Update();
    emit Seeked(qlonglong(FState.PositionUs));
}

#include "MprisService.moc"

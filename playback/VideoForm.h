#pragma once
// The window in which a channel or a media file is watched: one player filling
// the window and an on-screen display (bars, programme banner, mini guide,
// channel list, format info) drawn above it in an overlay, because the web
// view of the player would cover ordinary child controls.
//
// Everything here runs on the user-interface thread. FLock (re-entrant) guards
// FCurrentChannelId and every channel-list look-up made with it; it is never
// held across a wait for another thread.

#include "data/EPGBuffer.h"
#include "playback/MediaInfo.h"
#include "playback/MprisService.h"
#include "platform/KeepAwake.h"
#include "services/Torvix.h"

#include <QPointer>
#include <QRecursiveMutex>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
class QListView;
class QPropertyAnimation;
class QTimer;
class QToolButton;
class TBaseChannel;
class TChannelRowsModel;
class TLogoArchive;
class TMediaPlayer;
class TSimpleTrackBar;
class TVirtualLayout;

// What the window asks of the rest of the program. The defaults reach the
// process-wide clients; tests and benchmarks replace single entries.
struct TVideoServices {
    // The account's features (only time-shift is consulted).
    std::function<TFeatures()> Features;
    // The channel's HbbTV application address and DVB triplet; false: none.
    std::function<bool(int64_t AChannelId, QString &AUrl, QString &ATriplet)> GetHbbTV;
    // A network recording from AStart (local) on; the outcome is not shown.
    std::function<bool(int64_t AChannelId, TDateTime AStart)> AddRecording;
    // The player of a window; it becomes the window's child.
    std::function<TMediaPlayer *(QWidget *AOwner)> CreatePlayer;
    // The logo archive of the program folder (may give nullptr).
    std::function<const TLogoArchive *()> Logos;
};

// The process-wide defaults every new window starts with. Setting keeps the
// entries AServices leaves empty and returns the defaults as they were.
TVideoServices DefaultVideoServices();
TVideoServices SetDefaultVideoServices(const TVideoServices &AServices);

class TfrmVideo : public QWidget, public IMprisTarget {
    Q_OBJECT
    Q_PROPERTY(bool ShowEPG READ ShowEPG WRITE SetShowEPG)
    Q_PROPERTY(bool ShowUI READ ShowUI WRITE SetShowUI)
    Q_PROPERTY(bool ShowChannels READ ShowChannels WRITE SetShowChannels)
    Q_PROPERTY(bool ShowVideoInfo READ ShowVideoInfo WRITE SetShowVideoInfo)
    Q_PROPERTY(bool UseHbbtv READ UseHbbtv WRITE SetUseHbbtv)
    // Animated by the show/hide animations; the layout reads them.
    Q_PROPERTY(qreal BarsOffset READ BarsOffset WRITE SetBarsOffset)
    Q_PROPERTY(qreal ChannelsX READ ChannelsX WRITE SetChannelsX)

public:
    static constexpr int DesignWidth = 1200;
    static constexpr int DesignHeight = 720;
    static constexpr int TopBarHeight = 40;
    static constexpr int BottomBarHeight = 50;
    static constexpr int ChannelListWidth = 353;
    static constexpr int BannerHeight = 160;
    // Below or at this client width pausing and seeking are not offered.
    static constexpr int NarrowWidth = 640;
    static constexpr int HeartbeatMs = 1000;
    static constexpr int ResizeDebounceMs = 100;
    static constexpr int BarsTimeoutMs = 3000;
    static constexpr int BannerTimeoutMs = 5000;
    static constexpr int64_t JumpUnits = 150000000;   // 15 s in 100-ns units
    static constexpr double VolumeStep = 0.05;

    explicit TfrmVideo(QWidget *AParent = nullptr, const TVideoServices &AServices = DefaultVideoServices());
    ~TfrmVideo() override;

    // Plays AChannel; AStartTime 0 is live (or, on a time-shift channel, the
    // start of the current programme).
    void LoadChannel(const TBaseChannel &AChannel, TDateTime AStartTime = 0);
    // The channel at that position of the channel list; others are ignored.
    void LoadChannel(int AChannelNr);
    // The programme's channel from the programme's start (live when it lies
    // in the future); nothing when the channel is not in the list.
    void LoadChannel(const TEPGItem &AEPGItem);
    // Plays a replay or recording with a fresh player.
    void LoadMedia(const TMediaInfo &AMediaInfo);
    // Stops showing anything; the window stays open.
    void CloseVideo();
    // A remote key name ("VK_VOLUP", "VK_CHNEXT", "VK_RED", ...).
    void DoButtonClick(const QString &AButton);

    // Forwarded to the player, limited to 0..1; 0.0 without a player.
    void SetVolume(double AValue);
    double GetVolume() const;
    void SetFullscreen(bool AValue);
    bool GetFullscreen() const;

    bool ShowEPG() const { return FShowEPG; }
    void SetShowEPG(bool AValue);
    bool ShowUI() const { return FShowUI; }
    void SetShowUI(bool AValue);
    bool ShowChannels() const { return FShowChannels; }
    void SetShowChannels(bool AValue);
    bool ShowVideoInfo() const { return FShowVideoInfo; }
    void SetShowVideoInfo(bool AValue);
    bool UseHbbtv() const { return FUseHbbTV; }
    void SetUseHbbtv(bool AValue) { FUseHbbTV = AValue; }
    // Re-reads "General"/"StayOnTop" (the main window's menu switch).
    void ApplyStayOnTop();

    // What the window shows: the channel id (-1: none), the start of the
    // time-shift window (0: live or none), the media record.
    int64_t CurrentChannelId() const;
    TDateTime StartTime() const { return FStartTime; }
    bool IsMediaFile() const { return FIsMediaFile; }
    TMediaInfo MediaInfo() const { return FMediaInfo; }
    // The programme on screen as the last heartbeat found it (empty: none).
    TEPGItem CurrentProgramme() const { return FNowItem; }
    TMediaPlayer *MediaPlayer() const { return FMediaPlayer; }
    // The display is kept awake: something plays.
    bool KeepsDisplayAwake() const { return FKeepAwake.Active(); }

    // The channel list: the ids of its rows in order. The main window fills
    // it; ids no longer in the channel list show as empty rows and never tune.
    void SetChannelIds(const std::vector<int64_t> &AIds);
    std::vector<int64_t> ChannelIds() const;
    // Every channel of the channel list in its order.
    void FillChannelList();

    // The seekable window in 100-ns units, whole seconds.
    int64_t GetWindowLength() const;
    bool CanPause() const;
    bool CanSeek() const;
    // AStartTime moved up to two hours before now at the earliest; 0 stays 0.
    static TDateTime ClampStartTime(TDateTime AStartTime);
    // The remote key name of a key code ("" when it has none).
    static QString KeyName(int AKey);

    // The OSD's refresh, run by tmrHeartbeat every second.
    void DoHeartbeat();

    // The explanation the video area shows instead of a picture (a protected
    // channel this machine cannot decrypt); empty while none is shown.
    QString PlayerMessage() const;

    // The window as the desktop's media controls see it, and their commands.
    TMprisState MprisState() override;
    void MprisRaise() override;
    void MprisPlay() override;
    void MprisPause() override;
    void MprisStop() override;
    void MprisNext() override;
    void MprisPrevious() override;
    void MprisSetVolume(double AVolume) override;
    void MprisSetPosition(int64_t APositionUs) override;
    // Re-shapes the window to 16:9 inside the work area (tmrResize).
    void DoResizeTimer();

signals:
    // The window became the active one (the main window keeps it).
    void Activated(TfrmVideo *ASender);
    // The window is closing and will be freed.
    void Closed(TfrmVideo *ASender);
    // A message for the user ("\"Title\" wird aufgezeichnet").
    void Notification(const QString &AText);
    // What MprisState() reports may have changed (every heartbeat, and at
    // once on a channel, play state or volume change).
    void MprisChanged();

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void wheelEvent(QWheelEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateLayout();
    void CreateOSDLayout();
    void LoadBranding();
    void CreateSliders();
    void UpdateTranslation();
    void CreatePlayer();
    void DoLoadError();
    void DoKeySystemUnavailable();
    void HidePlayerMessage();
    void Heartbeat();
    void DoMediaChange(const QString &AUri);
    void ChannelUp();
    void ChannelDown();
    void DoRecord();
    void DoLogoClick();
    void DoPlayPause();
    void Jump(int64_t AUnits);
    void VolumeSliderSeek();
    void PositionSliderSeek();
    void DoChannelActivated(int ARow);
    void HandleKey(int AKey, const QString &AText);
    void UpdateMiniEPG(const TBaseChannel *AChannel, bool ALoadLogo);
    void UpdateVideoInfo(const QString &ABandwidth = QString(), const QString &ACodecs = QString(),
                         const QString &AResolution = QString());
    void SetChannelLogo(const QImage &AImage);
    void Relayout();
    void ShowPlayPauseImage(bool APlay);
    void ReleaseKeepAwake();

    qreal BarsOffset() const { return FBarsOffset; }
    void SetBarsOffset(qreal AValue);
    qreal ChannelsX() const { return FChannelsX; }
    void SetChannelsX(qreal AValue);

    TVideoServices FServices;
    int64_t FEPGTimeOut = -1;
    int64_t FOSDTimeOut = -1;
    TSimpleTrackBar *FVolumeSlider = nullptr;
    TSimpleTrackBar *FPositionSlider = nullptr;
    int64_t FCurrentChannelId = -1;
    TDateTime FStartTime = 0;
    mutable QRecursiveMutex FLock;
    TMediaInfo FMediaInfo;
    bool FIsMediaFile = false;
    bool FUseHbbTV = false;
    bool FShowEPG = false;
    bool FShowUI = true;
    bool FShowChannels = false;
    bool FShowVideoInfo = false;
    TMediaPlayer *FMediaPlayer = nullptr;
    TVirtualLayout *FOSDLayout = nullptr;
    QWidget *FOSDRectangle = nullptr;
    TEPGItem FNowItem;
    TKeepAwake FKeepAwake;
    bool FFirstShow = true;
    bool FResizing = false;
    qreal FBarsOffset = 0;   // 0 shown, 1 hidden (fraction of each bar's height)
    qreal FChannelsX = -ChannelListWidth;
    int FLogoRequest = 0;    // drops logo pictures of an earlier channel

    // On-screen display.
    QWidget *layVideo = nullptr;
    QWidget *layEPG = nullptr;
    QLabel *lblChannel = nullptr;
    QLabel *lblEPGChannel = nullptr;
    QLabel *lblEPGNow = nullptr;
    QLabel *lblEPGNext = nullptr;
    QLabel *lblToday = nullptr;
    QWidget *layVideoInfo = nullptr;
    QLabel *lblVideo = nullptr;
    QLabel *lblAudio = nullptr;
    QLabel *lblPlayerMessage = nullptr;
    QWidget *layTop = nullptr;
    QLabel *imgLumaroLogo = nullptr;
    QWidget *layPositionSlider = nullptr;
    QLabel *lblStart = nullptr;
    QLabel *lblEnd = nullptr;
    QWidget *layVolumeSlider = nullptr;
    QLabel *imgSpeaker = nullptr;
    QWidget *layBottom = nullptr;
    QWidget *layControls = nullptr;
    QToolButton *btnUp = nullptr;
    QToolButton *btnDown = nullptr;
    QToolButton *btnLogo = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *imgLogoEmpty = nullptr;
    QWidget *layEPGSmall = nullptr;
    QLabel *lblNowTitle = nullptr;
    QLabel *lblTime = nullptr;
    QWidget *layPlayerControls = nullptr;
    QToolButton *btnRewind = nullptr;
    QToolButton *btnPlayPause = nullptr;
    QToolButton *btnNext = nullptr;
    QToolButton *btnRecord = nullptr;
    QListView *lvMain = nullptr;
    TChannelRowsModel *FChannelRows = nullptr;
    QTimer *tmrHeartbeat = nullptr;
    QTimer *tmrResize = nullptr;

    QGraphicsOpacityEffect *FTopOpacity = nullptr;
    QGraphicsOpacityEffect *FBottomOpacity = nullptr;
    QGraphicsOpacityEffect *FEPGOpacity = nullptr;
    QGraphicsOpacityEffect *FVideoInfoOpacity = nullptr;
    QGraphicsOpacityEffect *FChannelsOpacity = nullptr;
    QPropertyAnimation *FBarsAnimation = nullptr;
    QPropertyAnimation *FTopFade = nullptr;
    QPropertyAnimation *FBottomFade = nullptr;
    QPropertyAnimation *FEPGFade = nullptr;
    QPropertyAnimation *FVideoInfoFade = nullptr;
    QPropertyAnimation *FChannelsSlide = nullptr;
    QPropertyAnimation *FChannelsFade = nullptr;
};

#pragma once
// The program's main window and its controller: menus and actions, login and
// logout, the reactions to the service clients, video windows and the helpers
// other windows call (channel list rows, logos, moving channels, toasts). What
// it decides without widgets lives in TMainController.

#include "app/MainController.h"
#include "guide/ControlCentreHost.h"
#include "services/UiGate.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QLabel;
class QThreadPool;
class TChannelListModel;
class TLogoArchive;
class TMprisService;
class TfrmEPG;
class TQuenta;
class TTorvix;
class TBaseChannel;
class TfrmVideo;
struct TMediaInfo;

class TfrmMain : public QMainWindow, public IControlCentreHost {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *AParent = nullptr);
    ~TfrmMain() override;

    TMainController &Controller() { return *FController; }

    // The logo archive "logos.zip" of the program folder; closed when missing.
    TLogoArchive *Logos() const override { return FLogos.get(); }
    bool FirstTune() const { return FController->FirstTune(); }
    bool UseHbbtv() const { return FUseHbbtv; }
    // Stores the switch, retitles the action and writes "General"/"UseHbbTV"
    // only when the value changes.
    void SetUseHbbtv(bool AValue);
    // "General"/"ShowFavorites", read on every use. On with no favourites
    // stays off; a change tells the control centre and refills the video
    // windows' channel lists.
    bool ShowFavorites() const override;
    void SetShowFavorites(bool AValue) override;

    // Start-up storage: logo archive, EPG store, channel list and favourites
    // from the data folder. Called once by the constructor.
    void InitStorage();
    // Logs out, closes the video windows and writes everything the program
    // keeps (TMainController::SaveAll). Runs when the window closes, also
    // when no login ever happened.
    void SaveOnShutdown();

    // Signs in with the stored credentials. AShowDialog asks the user first;
    // without it the stored ones are tried and the login window is shown only
    // when they fail. When the login still fails the window closes (the
    // program ends).
    void Login(bool AShowDialog);
    // Closes the video windows and logs the account client out.
    void LogOut();
    // A toast in the lower part of the window; none while the program ends.
    void Notify(const QString &AMessage) override;
    void BroadcastMessage(TUpdateInformation AInformation);

    // Moves a favourite (favourites mode) or a channel and saves its file.
    void MoveChannel(int AFrom, int ATo) override;
    // Plays the channel at AIndex of the channel list; nothing outside it.
    void LoadChannel(int AIndex, bool AForceNew) override;
    // Plays the channel when logged in, otherwise says so.
    void LoadChannel(const TBaseChannel *AChannel, bool AForceNew);
    // Plays a replay or recording (HbbTV off).
    void LoadMedia(const TMediaInfo &AMediaInfo, bool AForceNew);
    // Finds or makes the portal browser (AForceNew: always a new one), loads
    // AUrl and brings it to the front.
    void OpenMediaView(const QString &AUrl, bool AForceNew) override;
    void CloseVideos();
    // The open video windows; the first open one unless AForceNew, otherwise
    // a new one with its channel list filled.
    QList<TfrmVideo *> VideoForms() const;
    TfrmVideo *GetVideoForm(bool AForceNew);
    // The most recently activated video window that is still open.
    TfrmVideo *ActiveVideoForm() const;
    // Asks the middleware to record; a failed request is toasted.
    bool AddRecording(int64_t AChannel, TDateTime AStartTime) override;

    // The account as the control centre shows it.
    bool IsLoggedIn() const override;
    QString AccountUserName() const override;
    QString AccountExpires() const override;
    bool HasReplay() const override;
    void ShowPreview(const TEPGItem &AEvent, const QPoint &AGlobalPos) override;

    // Fills a channel list view's rows (favourites only when asked) and loads
    // a row's logo once, fitted into AWidth x AHeight.
    void BuildChannelList(TChannelListModel &AModel, bool AFavoritesOnly);
    void LoadImage(TChannelListModel &AModel, int ARow, int AWidth, int AHeight);

    // Orders the channel list for the federal state (sort menu).
    void SortChannels(const QString &AStateName);

    // Reactions to the service clients, all on the user-interface thread.
    void DoConnectionFailed(TTorvix *ASender, bool AReconnected);
    // Imports the line-up the account client holds (asking for the region
    // on the first one), restores the last channel once and starts a guide
    // download when the stored guide is too old.
    void DoNewPackage(TTorvix *ASender);
    // AFailedTransfers: transfers of the pass that did not arrive; any makes
    // the next line-up delivery download the guide again.
    void DoGracenoteComplete(TQuenta *ASender, int AFailedTransfers = 0);
    // The running guide pass in the status bar: channels done of all, and the
    // failed ones.
    void ShowGuideProgress(int ADone, int ATotal, int AFailed);
    void DoRemoteButton(QObject *ASender, const QString &AButton);

    // The decisions, kept here for callers that know the window.
    static bool GuideIsOutdated(double ALastUpdate, double ANow, int AStoredChannels, bool AHasChannels,
                                bool AFirstChannelRunsNow);
    static QString RecorderUserId(const QString &AUserName);

    // Opens a window by name without its usual trigger, for screenshots and
    // manual checks ("login", "region"); false for an unknown name.
    bool ShowNamedWindow(const QString &AName);

    // The control centre shown as the window's content; nullptr while it is
    // closed ("Programmführer").
    TfrmEPG *ControlCentre() const { return FControlCentre; }
    // Creates the control centre as the window's content when it is closed.
    TfrmEPG *OpenControlCentre();
    void CloseControlCentre();

    // The remote and about windows, made on first use.
    void ToggleRemote();
    void ShowAbout();

    // Tunes the channel a command line names: its 1-based position in the
    // channel list or, case-insensitively, its name. Waits for the sign-in
    // and the first line-up when they have not happened yet.
    void TuneCommandLineChannel(const QString &AChannel);
    // A later start's command line, handed over by the single-instance lock.
    void HandleSecondStart(const QStringList &AArguments);

    TMprisService *Mpris() const { return FMpris; }

    QAction *Action(const QString &AName) const;
    QMenu *SortMenu() const { return mnuSort; }

    // Refreshes enabled and checked states (the menus call it before they open).
    void UpdateActions();
    // Sets the captions of menus and actions.
    void UpdateTranslation();

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void CreateMenus();
    QAction *AddAction(QMenu *AMenu, const char *AName, const QKeySequence &AShortcut,
                       const std::function<void()> &AExecute);
    void BuildSortMenu();
    void FirstShow();
    void LoadEpgStore();
    void WireAccountClient();     // OnConnectionFailed, OnNewPackage
    void WireMiddlewareClient();  // OnComplete, UseVuzavuRIEPG
    bool AskForRegion(QString &AStateName);
    bool ShowLoginDialog();
    void StartGuideUpdate();
    void ChannelsChanged();
    void RefreshGuideSummary();
    void TunePendingChannel();
    // AClosing: a window on its way out, never the target.
    void UpdateMprisTarget(TfrmVideo *AClosing = nullptr);
    void UpdateList();
    void UpdateEPG();
    std::vector<int64_t> ChannelIds(bool AFavoritesOnly) const;
    void RebuildVideoLists();
    // 320, 640, 1280 wide at 16:9; 0: the whole screen.
    void ResizeActiveVideo(int AWidth);
    void ToggleFullscreen();
    void ToggleEPG();
    void ToggleVideoInfo();
    // Every open video window, not only the active one.
    void ChangeVolume(double ADelta, bool AMute);

    std::unique_ptr<TMainController> FController;
    std::unique_ptr<TLogoArchive> FLogos;
    // Closed at shutdown: a line-up report still on its way from the account
    // thread then returns without running.
    TUiGate FPackageGate;
    // Saves the EPG store after a download without blocking the window; one
    // save at a time, and shutdown waits for it before its own save.
    std::unique_ptr<QThreadPool> FSaveTasks;
    TfrmEPG *FControlCentre = nullptr;
    // Stands in for the control centre while it is closed.
    QLabel *lblGuideClosed = nullptr;
    TMprisService *FMpris = nullptr;
    // A --channel waiting for the sign-in and a line-up.
    QString FPendingChannel;
    bool FUseHbbtv = false;
    bool FHasHbbtv = true;
    bool FShutdownDone = false;
    bool FShown = false;
    bool FInLogin = false;
    QPointer<TfrmVideo> FActiveVideoForm;

    QMenu *mnuFiles = nullptr;
    QMenu *mnuAblage = nullptr;
    QMenu *mnuView = nullptr;
    QMenu *mnuAudio = nullptr;
    QMenu *mnuSort = nullptr;
    QAction *mnuAbout = nullptr;
    QAction *mnuSatIPScanner = nullptr;
    QAction *mnuClose = nullptr;
    QAction *actPreferences = nullptr;
    QAction *actUpdateList = nullptr;
    QAction *actUpdateEPG = nullptr;
    QAction *actEPG = nullptr;
    QAction *actProgramGuide = nullptr;
    QAction *actFormatInfo = nullptr;
    QAction *actHbbTVRemote = nullptr;
    QAction *actSmall = nullptr;
    QAction *actHalfSize = nullptr;
    QAction *actNormalSize = nullptr;
    QAction *actMaximumSize = nullptr;
    QAction *actFullscreen = nullptr;
    QAction *actStayOnTop = nullptr;
    QAction *actHbbtv = nullptr;
    QAction *actShowFavorites = nullptr;
    QAction *actLouder = nullptr;
    QAction *actQuieter = nullptr;
    QAction *actMute = nullptr;
};

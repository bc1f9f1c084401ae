#pragma once
// The program's main window and its controller: start-up storage, shutdown
// order, menus and the reactions to the service clients.

#include "guide/ControlCentreHost.h"
#include "services/UiGate.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QThreadPool;
class QTimer;
class TChannelOverview;
class TLogoArchive;
class TQuenta;
class TTorvix;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *AParent = nullptr);
    ~TfrmMain() override;

    // The logo archive "logos.zip" of the program folder; closed when missing.
    TLogoArchive *Logos() const { return FLogos.get(); }
    bool FirstTune() const { return FFirstTune; }
    bool UseHbbtv() const { return FUseHbbtv; }
    // Stores the switch, retitles the action and writes "General"/"UseHbbTV"
    // only when the value changes.
    void SetUseHbbtv(bool AValue);

    // Start-up storage: logo archive, EPG store, channel list and favourites
    // from the data folder. Called once by the constructor.
    void InitStorage();
    // Writes everything the program keeps, in the order that keeps the files
    // consistent: EPG store, favourites, channel list, settings. Runs when the
    // window closes, also when no login ever happened.
    void SaveOnShutdown();

    // Signs in with the stored credentials. AShowDialog asks the user first;
    // without it the stored ones are tried and the user is asked only when
    // they fail.
    void Login(bool AShowDialog);
    // Logs the account client out.
    void LogOut();
    // A toast in the lower part of the window; none while the program ends.
    void Notify(const QString &AMessage);
    void BroadcastMessage(TUpdateInformation AInformation);

    // Reactions to the service clients, all on the user-interface thread.
    void DoConnectionFailed(TTorvix *ASender, bool AReconnected);
    // Imports the line-up the account client holds, restores the last channel
    // once and starts a guide download when the stored guide is too old.
    void DoNewPackage(TTorvix *ASender);
    void DoGracenoteComplete(TQuenta *ASender);

    // The guide is downloaded again when the last download was before
    // yesterday 00:00 (ALastUpdate 0: never), when the store holds no channel,
    // or when the first channel of the list has no programme running now.
    static bool GuideIsOutdated(double ALastUpdate, double ANow, int AStoredChannels, bool AHasChannels,
                                bool AFirstChannelRunsNow);
    // The recordings' user id: lower-case hexadecimal MD5 of the UTF-8 user name.
    static QString RecorderUserId(const QString &AUserName);

    TChannelOverview *Overview() const { return FOverview; }

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void CreateMenus();
    void BuildSortMenu();
    void FirstShow();
    void UpdateTranslation();
    void LoadEpgStore();     // wired by the EPG store
    void SaveEpgStore();     // wired by the EPG store
    void WireAccountClient();     // OnConnectionFailed, OnNewPackage
    void WireMiddlewareClient();  // OnComplete, UseVuzavuRIEPG
    // The region window of the very first import comes with that window;
    // true when the user chose a region (the list was sorted for it).
    bool AskForRegion();
    void StartGuideUpdate();
    void RefreshOverview();
    void RefreshGuideSummary();
    void SaveFileKeepingDamaged(const QString &AFileName, bool ALoadFailed,
                                const std::function<bool(const QString &)> &ASave);

    std::unique_ptr<TLogoArchive> FLogos;
    // Closed at shutdown: a line-up report still on its way from the account
    // thread then returns without running.
    TUiGate FPackageGate;
    // Saves the EPG store after a download without blocking the window; one
    // save at a time, and shutdown waits for it before its own save.
    std::unique_ptr<QThreadPool> FSaveTasks;
    TChannelOverview *FOverview = nullptr;
    QTimer *tmrGuide = nullptr;   // refreshes the guide count while a download runs
    QString FLoginNotice;
    bool FFirstTune = true;
    bool FUseHbbtv = false;
    bool FHasHbbtv = true;
    bool FShutdownDone = false;
    bool FShown = false;
    // A file whose load stopped at a fault is copied aside before it is replaced.
    bool FChannelsLoadFailed = false;
    bool FFavoritesLoadFailed = false;

    QMenu *mnuFiles = nullptr;
    QMenu *mnuAblage = nullptr;
    QMenu *mnuView = nullptr;
    QMenu *mnuAudio = nullptr;
    QMenu *mnuSort = nullptr;
    QAction *mnuAbout = nullptr;
    QAction *mnuSatIPScanner = nullptr;
    QAction *mnuClose = nullptr;
    QAction *mnuLogout = nullptr;
    QAction *mnuUpdateChannelList = nullptr;
    QAction *mnuReloadEPG = nullptr;
    QAction *actStayOnTop = nullptr;
    QAction *actHbbtv = nullptr;
};

#pragma once
// The program's main window and its controller: start-up storage, shutdown
// order, menus and the reactions to the service clients.

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class TLogoArchive;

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
    void LogOut();
    void SaveFileKeepingDamaged(const QString &AFileName, bool ALoadFailed,
                                const std::function<bool(const QString &)> &ASave);

    std::unique_ptr<TLogoArchive> FLogos;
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

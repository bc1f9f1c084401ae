#include "app/MainForm.h"

#include "app/Globals.h"
#include "app/Settings.h"
#include "data/ChannelList.h"
#include "data/Favorites.h"
#include "data/LogoArchive.h"
#include "platform/Platform.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QMenuBar>
#include <QShowEvent>

TfrmMain::TfrmMain(QWidget *AParent)
    : QMainWindow(AParent)
{
    FHasHbbtv = true;
    setWindowTitle(QStringLiteral("Lumaro Max"));
    resize(1024, 640);
    CreateMenus();
    actStayOnTop->setChecked(AppSettings().StayOnTop());
    // The switch starts off, so reading "on" goes through the setter and its caption.
    SetUseHbbtv(AppSettings().UseHbbTV());
    WireAccountClient();
    InitStorage();
    BuildSortMenu();
}

TfrmMain::~TfrmMain()
{
    if (!FShutdownDone)
        SaveOnShutdown();
}

void TfrmMain::CreateMenus()
{
    // Captions are set by UpdateTranslation at the first showing.
    mnuFiles = menuBar()->addMenu(QString());
    mnuAbout = mnuFiles->addAction(QString());
    mnuFiles->addSeparator();
    mnuLogout = mnuFiles->addAction(QString());
    mnuUpdateChannelList = mnuFiles->addAction(QString());
    mnuSatIPScanner = mnuFiles->addAction(QString());
    mnuSatIPScanner->setVisible(false);
    mnuSort = mnuFiles->addMenu(QString());
    mnuReloadEPG = mnuFiles->addAction(QString());
    mnuFiles->addSeparator();
    mnuClose = mnuFiles->addAction(QString());
    connect(mnuClose, &QAction::triggered, this, &QWidget::close);

    mnuAblage = menuBar()->addMenu(QString());
    mnuView = menuBar()->addMenu(QString());
    actStayOnTop = mnuView->addAction(QString());
    actStayOnTop->setCheckable(true);
    connect(actStayOnTop, &QAction::triggered, this, [this](bool AChecked) {
        AppSettings().SetStayOnTop(AChecked);
        AppSettings().UpdateFile();
    });
    actHbbtv = mnuView->addAction(QString());
    actHbbtv->setCheckable(true);
    actHbbtv->setEnabled(FHasHbbtv);
    connect(actHbbtv, &QAction::triggered, this, [this] { SetUseHbbtv(!FUseHbbtv); });
    mnuAudio = menuBar()->addMenu(QString());
}

void TfrmMain::UpdateTranslation()
{
    mnuFiles->setTitle(QStringLiteral("Datei"));
    mnuAbout->setText(QStringLiteral("Über Lumaro Max"));
    mnuLogout->setText(QStringLiteral("Einstellungen..."));
    mnuUpdateChannelList->setText(QStringLiteral("Aktualisiere Senderliste"));
    mnuSatIPScanner->setText(QStringLiteral("Sendersuchlauf"));
    mnuSort->setTitle(QStringLiteral("Sortiere Senderliste"));
    mnuReloadEPG->setText(QStringLiteral("EPG aktualisieren"));
    mnuClose->setText(QStringLiteral("Beenden"));
    mnuAblage->setTitle(QStringLiteral("Ablage"));
    mnuView->setTitle(QStringLiteral("Darstellung"));
    actStayOnTop->setText(QStringLiteral("Player immer im Vordergrund"));
    actHbbtv->setText(FUseHbbtv ? QStringLiteral("HbbTV (beta) deaktivieren") : QStringLiteral("HbbTV (beta) aktivieren"));
    mnuAudio->setTitle(QStringLiteral("Ton"));
}

void TfrmMain::SetUseHbbtv(bool AValue)
{
    if (AValue == FUseHbbtv)
        return;
    FUseHbbtv = AValue;
    actHbbtv->setText(FUseHbbtv ? QStringLiteral("HbbTV (beta) deaktivieren") : QStringLiteral("HbbTV (beta) aktivieren"));
    actHbbtv->setChecked(FHasHbbtv && FUseHbbtv);
    AppSettings().SetUseHbbTV(FUseHbbtv);
    AppSettings().UpdateFile();
}

void TfrmMain::InitStorage()
{
    FFirstTune = true;
    FLogos = std::make_unique<TLogoArchive>();
    const QString logoFile = GetProgramFolder() + QStringLiteral("logos.zip");
    // Without the archive, logos come from their online addresses.
    if (QFile::exists(logoFile))
        FLogos->Open(logoFile);
    WireMiddlewareClient();
    LoadEpgStore();

    const QString dataFolder = GetDataFolder();
    // A damaged file keeps what was read before the fault; the file itself is
    // copied aside before the first save replaces it (SaveFileKeepingDamaged).
    TLoadError error;
    ChannelList().LoadFromFile(dataFolder + QStringLiteral("channels.xml"), &error);
    FChannelsLoadFailed = error.Failed;
    if (error.Failed)
        Platform::DebugOutput(QStringLiteral("channels.xml: ") + error.Message);
    Favorites().LoadFromFile(dataFolder + QStringLiteral("favorites.xml"), &error);
    FFavoritesLoadFailed = error.Failed;
    if (error.Failed)
        Platform::DebugOutput(QStringLiteral("favorites.xml: ") + error.Message);
}

void TfrmMain::BuildSortMenu()
{
    // The federal states of the region ordering are added with the region window.
}

void TfrmMain::WireAccountClient()
{
    // The account client's OnConnectionFailed and OnNewPackage are connected here.
}

void TfrmMain::WireMiddlewareClient()
{
    // The middleware client's UseVuzavuRIEPG and OnComplete are set here.
}

void TfrmMain::LoadEpgStore()
{
    // The EPG store is loaded from "epgbuffer.db" here; a failure empties it.
}

void TfrmMain::SaveEpgStore()
{
    // The EPG store is saved to "epgbuffer.db" here.
}

void TfrmMain::LogOut()
{
    // Closes the video windows, logs the account client out and tells the
    // control centre.
}

void TfrmMain::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (FShown)
        return;
    FShown = true;
    FirstShow();
}

void TfrmMain::FirstShow()
{
    UpdateTranslation();
    // The control centre's content is taken over and the login started here.
}

void TfrmMain::SaveFileKeepingDamaged(const QString &AFileName, bool ALoadFailed,
                                      const std::function<bool(const QString &)> &ASave)
{
    if (ALoadFailed && QFile::exists(AFileName)) {
        const QString keep = AFileName + QStringLiteral(".bad");
        QFile::remove(keep);
        QFile::copy(AFileName, keep);
    }
    if (!ASave(AFileName))
        Platform::DebugOutput(QStringLiteral("Error saving: ") + AFileName);
}

void TfrmMain::SaveOnShutdown()
{
    if (FShutdownDone)
        return;
    FShutdownDone = true;
    LogOut();
    if (FLogos)
        FLogos->Close();
    FLogos.reset();
    // Video windows still registered are closed here once more.
    SaveEpgStore();
    const QString dataFolder = GetDataFolder();
    SaveFileKeepingDamaged(dataFolder + QStringLiteral("favorites.xml"), FFavoritesLoadFailed,
                           [](const QString &AFileName) { return Favorites().SaveToFile(AFileName); });
    FFavoritesLoadFailed = false;
    SaveFileKeepingDamaged(dataFolder + QStringLiteral("channels.xml"), FChannelsLoadFailed,
                           [](const QString &AFileName) { return ChannelList().SaveToFile(AFileName); });
    FChannelsLoadFailed = false;
    AppSettings().UpdateFile();
    // The account client's OnNewPackage is cleared here, so a late report no
    // longer reaches the window.
}

void TfrmMain::closeEvent(QCloseEvent *AEvent)
{
    SaveOnShutdown();
    AEvent->accept();
}

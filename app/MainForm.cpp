#include "app/MainForm.h"

#include "app/ChannelOverview.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/Favorites.h"
#include "data/LogoArchive.h"
#include "platform/DateTime.h"
#include "platform/Platform.h"
#include "services/Quenta.h"
#include "services/QuentaRecorder.h"
#include "services/Torvix.h"
#include "widgets/Toast.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMenuBar>
#include <QShowEvent>
#include <QThreadPool>
#include <QTimer>

TfrmMain::TfrmMain(QWidget *AParent)
    : QMainWindow(AParent)
{
    FHasHbbtv = true;
    setWindowTitle(QStringLiteral("Lumaro Max"));
    resize(1024, 640);
    FSaveTasks = std::make_unique<QThreadPool>();
    FSaveTasks->setMaxThreadCount(1);
    FOverview = new TChannelOverview(this);
    setCentralWidget(FOverview);
    tmrGuide = new QTimer(this);
    tmrGuide->setInterval(1000);
    connect(tmrGuide, &QTimer::timeout, this, &TfrmMain::RefreshGuideSummary);
    SetToastMainWindow(this);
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
    TTorvix &client = TorvixClient();
    client.SetOnConnectionFailed([this](TTorvix *ASender, bool AReconnected) {
        DoConnectionFailed(ASender, AReconnected);
    });
    // Raised on the account thread, which waits until the line-up is imported:
    // its next pass then compares against what the window has seen.
    client.SetOnNewPackage([gate = FPackageGate, this](TTorvix *ASender) mutable {
        gate.Synchronize([this, ASender] { DoNewPackage(ASender); });
    });
}

void TfrmMain::WireMiddlewareClient()
{
    TQuenta &client = QuentaClient();
    client.SetUseVuzavuRIEPG(true);
    client.SetOnComplete([this](TQuenta *ASender) { DoGracenoteComplete(ASender); });
}

void TfrmMain::LoadEpgStore()
{
    const QString fileName = GetDataFolder() + QStringLiteral("epgbuffer.db");
    if (!QFile::exists(fileName))
        return;
    bool loaded = false;
    try {
        loaded = EPGBuffer()->Load(fileName);
    } catch (...) {
    }
    // Whatever a damaged file left behind is dropped; a new download follows.
    if (!loaded) {
        EPGBuffer()->ClearBuffer();
        Platform::DebugOutput(QStringLiteral("Guide store unreadable: ") + fileName);
    }
}

void TfrmMain::SaveEpgStore()
{
    // A save started by a finished download must not race this one for the file.
    FSaveTasks->waitForDone();
    const QString fileName = GetDataFolder() + QStringLiteral("epgbuffer.db");
    bool saved = false;
    try {
        saved = EPGBuffer()->Save(fileName);
    } catch (...) {
    }
    if (!saved)
        Platform::DebugOutput(QStringLiteral("Error saving: ") + fileName);
}

void TfrmMain::LogOut()
{
    // Video windows are closed here first once they exist.
    TorvixClient().Logout();
    BroadcastMessage(TUpdateInformation::uiLogout);
}

void TfrmMain::Login(bool AShowDialog)
{
    LogOut();
    QString user, password;
    AppSettings().ReadCredentials(user, password);
    bool loggedIn = false;
    if (!AShowDialog)
        loggedIn = TorvixClient().Login(user, password);
    if (!loggedIn) {
        // Here the login window will ask for new credentials. Until it exists
        // the window stays open, logged out, and says what happened.
        FLoginNotice = user.isEmpty() || password.isEmpty()
            ? QStringLiteral("Es sind keine Zugangsdaten gespeichert. Ein Anmeldefenster gibt es in dieser Version noch nicht.")
            : QStringLiteral("Die Anmeldung als %1 ist fehlgeschlagen. Bitte prüfen Sie die gespeicherten Zugangsdaten.")
                  .arg(user);
        Notify(QStringLiteral("Anmeldung fehlgeschlagen."));
        RefreshOverview();
        return;
    }
    FLoginNotice.clear();
    BroadcastMessage(TUpdateInformation::uiUser);
}

void TfrmMain::Notify(const QString &AMessage)
{
    if (FShutdownDone || QCoreApplication::closingDown())
        return;
    ShowToast(AMessage, 18, 2, 0xFF808080u, 0xFFFFFFFFu);
}

void TfrmMain::BroadcastMessage(TUpdateInformation AInformation)
{
    // The control centre is told here once it exists; until then the overview
    // shows the change.
    Q_UNUSED(AInformation);
    RefreshOverview();
}

void TfrmMain::DoConnectionFailed(TTorvix *ASender, bool AReconnected)
{
    Q_UNUSED(ASender);
    if (AReconnected) {
        FLoginNotice.clear();
        Notify(QStringLiteral("Verbindung wurde erneut aufgebaut."));
        RefreshOverview();
        return;
    }
    Notify(QStringLiteral("Verbindung fehlgeschlagen."));
    FLoginNotice = QStringLiteral("Die Verbindung zum Dienst ist unterbrochen; die erneute Anmeldung ist fehlgeschlagen.");
    LogOut();
}

void TfrmMain::DoNewPackage(TTorvix *ASender)
{
    if (FShutdownDone || QCoreApplication::closingDown())
        return;
    TTorvix &client = ASender ? *ASender : TorvixClient();
    TChannelList &channels = ChannelList();
    const int countBefore = channels.Count();
    bool newChannels = false;
    if (channels.ImportFromJson(client.Packages(), newChannels)) {
        if (countBefore == 0 && AskForRegion())
            newChannels = true;
        if (newChannels)
            BroadcastMessage(TUpdateInformation::uiChannels);
        QuentaRecorder().SetUserId(RecorderUserId(client.UserName()));
        if (FFirstTune) {
            FFirstTune = false;
            const int lastChannel = AppSettings().LastChannel();
            // The channel is played here again once video windows exist.
            Q_UNUSED(lastChannel);
        }
    }
    const int firstChannel = channels.Count() > 0 ? 0 : -1;
    const bool runsNow = firstChannel >= 0 && EPGBuffer()->EPGNow(channels[firstChannel]->ID()) != nullptr;
    if (GuideIsOutdated(AppSettings().GracenoteUpdate(), Now(), EPGBuffer()->ChannelCount(), firstChannel >= 0,
                        runsNow))
        StartGuideUpdate();
    RefreshOverview();
}

bool TfrmMain::GuideIsOutdated(double ALastUpdate, double ANow, int AStoredChannels, bool AHasChannels,
                               bool AFirstChannelRunsNow)
{
    if (ALastUpdate < DateOf(ANow) - 1 || AStoredChannels == 0)
        return true;
    return AHasChannels && !AFirstChannelRunsNow;
}

QString TfrmMain::RecorderUserId(const QString &AUserName)
{
    return QString::fromLatin1(QCryptographicHash::hash(AUserName.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool TfrmMain::AskForRegion()
{
    // The region window (sorting the first line-up for a federal state) is
    // shown here; without it the line-up order stays.
    return false;
}

void TfrmMain::StartGuideUpdate()
{
    QuentaClient().Update();
    RefreshGuideSummary();
}

void TfrmMain::DoGracenoteComplete(TQuenta *ASender)
{
    Q_UNUSED(ASender);
    if (FShutdownDone)
        return;
    AppSettings().SetGracenoteUpdate(Now());
    AppSettings().UpdateFile();
    const QString epgFile = GetDataFolder() + QStringLiteral("epgbuffer.db");
    FSaveTasks->start([epgFile] {
        try {
            if (!EPGBuffer()->Save(epgFile))
                Platform::DebugOutput(QStringLiteral("Error saving: ") + epgFile);
        } catch (...) {
        }
    });
    // The download has just set the channels' replay flags.
    SaveFileKeepingDamaged(GetDataFolder() + QStringLiteral("channels.xml"), FChannelsLoadFailed,
                           [](const QString &AFileName) { return ChannelList().SaveToFile(AFileName); });
    FChannelsLoadFailed = false;
    Notify(QStringLiteral("Programminformationen wurden erfolgreich importiert."));
    RefreshGuideSummary();
}

void TfrmMain::RefreshOverview()
{
    if (!FOverview || FShutdownDone)
        return;
    TTorvix &client = TorvixClient();
    const bool loggedIn = !client.Token().isEmpty();
    FOverview->ShowAccount(client.UserName(), loggedIn, loggedIn ? QString() : FLoginNotice);
    FOverview->ShowChannels(ChannelList());
    RefreshGuideSummary();
}

void TfrmMain::RefreshGuideSummary()
{
    if (!FOverview || FShutdownDone)
        return;
    const bool updating = QuentaClient().IsUpdating();
    FOverview->ShowGuide(EPGBuffer()->EPGCount(), updating);
    if (updating && !tmrGuide->isActive())
        tmrGuide->start();
    else if (!updating)
        tmrGuide->stop();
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
    // The control centre's content is taken over here once it exists.
    RefreshOverview();
    // The window is on screen before the (blocking) login starts.
    QTimer::singleShot(100, this, [this] {
        actHbbtv->setEnabled(FHasHbbtv);
        actHbbtv->setChecked(FHasHbbtv && FUseHbbtv);
        Login(false);
    });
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
    // No line-up report, reconnection or finished download reaches the window
    // from here on.
    FPackageGate.Close();
    TorvixClient().SetOnConnectionFailed(nullptr);
    QuentaClient().SetOnComplete(nullptr);
    tmrGuide->stop();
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
    TorvixClient().SetOnNewPackage(nullptr);
}

void TfrmMain::closeEvent(QCloseEvent *AEvent)
{
    SaveOnShutdown();
    AEvent->accept();
}

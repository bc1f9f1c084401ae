/*
 * Ties the global services, the control centre and the video windows together as the main window.
 * The constructor builds a TMainController over the global objects, a one-thread pool for
 * background saves of the store, the menus and the client callbacks. The first show sets the
 * captions, opens the control centre and logs in after a short delay. Line-ups from the account
 * thread pass FPackageGate into DoNewPackage, guide passes end in DoGracenoteComplete, and both
 * reach the control centre through BroadcastMessage and the video windows through
 * RebuildVideoLists. SaveOnShutdown detaches the callbacks, logs out and saves once; FShutdownDone
 * then turns later events into no-ops.
 */
#include "app/MainForm.h"

#include "app/ChannelListModel.h"
#include "core/CommandLine.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/Favorites.h"
#include "data/LogoArchive.h"
#include "data/PortalTable.h"
#include "data/RegionOrder.h"
#include "platform/DateTime.h"
#include "platform/Platform.h"
#include "guide/EPGForm.h"
#include "guide/LibraryHost.h"
#include "guide/PreviewForm.h"
#include "guide/Timeline.h"
#include "playback/MprisService.h"
#include "playback/VideoForm.h"
#include "services/Quenta.h"
#include "services/QuentaRecorder.h"
#include "services/RequestStream.h"
#include "services/Torvix.h"
#include "widgets/Toast.h"
#include "windows/AboutForm.h"
#include "windows/LoginForm.h"
#include "windows/MediaViewForm.h"
#include "windows/RegionForm.h"
#include "windows/RemoteForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPainter>
#include <QShowEvent>
#include <QThreadPool>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

namespace {

// The first top-level window of class T that is not on its way out (a closed
// window that frees itself stays listed until its deferred delete).
template <class T> T *FindForm()
{
    // A hidden window with WA_DeleteOnClose counts as already gone. A hidden window without that
    // attribute, such as the remote, is still returned and reused.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (T *form = qobject_cast<T *>(widget); form && !(form->isHidden() && form->testAttribute(Qt::WA_DeleteOnClose)))
            return form;
    return nullptr;
}

void BringToFront(QWidget *AWindow)
{
    AWindow->show();
    // show() leaves a minimised window minimised, so it is restored separately before it is
    // raised.
    if (AWindow->isMinimized())
        AWindow->showNormal();
    AWindow->raise();
    AWindow->activateWindow();
}

// Unattended starts (screenshots, process tests) answer the region question
// with LUMARO_REGION: a state name chooses it, any other text cancels.
bool PresetRegion(QString &AStateName, bool &AChosen)
{
    // Returns false when the variable is unset, so the dialog is shown. Otherwise the variable's
    // value decides and no dialog appears.
    if (!qEnvironmentVariableIsSet("LUMARO_REGION"))
        return false;
    const QString state = qEnvironmentVariable("LUMARO_REGION");
    // A FederalStateIndex below 0 means the text names no state, which counts as cancelling.
    AChosen = FederalStateIndex(state) >= 0;
    if (AChosen)
        AStateName = state;
    return true;
}

// The HbbTV action names what a click does.
QString HbbtvCaption(bool AOn)
{
    return AOn ? QStringLiteral("HbbTV (beta) deaktivieren") : QStringLiteral("HbbTV (beta) aktivieren");
}

} // namespace

TfrmMain::TfrmMain(QWidget *AParent)
    : QMainWindow(AParent)
{
    // Set before any action exists. UpdateActions reads it to enable the HbbTV switch.
    FHasHbbtv = true;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Lumaro Max"));
    resize(1024, 640);
    // The controller works on the global objects by reference and owns none of them.
    FController = std::make_unique<TMainController>(ChannelList(), Favorites(), *EPGBuffer(), AppSettings(),
                                                    TorvixClient(), QuentaRecorder(), GetDataFolder());
    FSaveTasks = std::make_unique<QThreadPool>();
    // With one thread, background saves of the store run one after another and never two at once
    // on the same file.
    FSaveTasks->setMaxThreadCount(1);
    // The control centre takes this place at the first showing; while it is
    // closed this hint stands in for it.
    lblGuideClosed = new QLabel(this);
    lblGuideClosed->setObjectName(QStringLiteral("lblGuideClosed"));
    lblGuideClosed->setAlignment(Qt::AlignCenter);
    lblGuideClosed->setWordWrap(true);
    setCentralWidget(lblGuideClosed);
    // Media keys and the desktop's sound menu reach the active video window.
    FMpris = new TMprisService(this);
    SetToastMainWindow(this);
    // Recording requests of the video windows go through AddRecording, so a
    // failed one is toasted; a window that outlives this one asks directly.
    TVideoServices services;
    // QPointer lets the lambdas notice that this window is gone instead of calling into a freed
    // object.
    QPointer<TfrmMain> self(this);
    services.AddRecording = [self](int64_t AChannel, TDateTime AStart) {
        if (self)
            return self->AddRecording(AChannel, AStart);
        return QuentaRecorder().AddRecording(static_cast<int32_t>(AChannel), AStart);
    };
    // Without the main window, callers get no logo archive (null).
    services.Logos = [self]() -> const TLogoArchive * { return self ? self->Logos() : nullptr; };
    SetDefaultVideoServices(services);
    CreateMenus();
    // CreateMenus has to run first, because actStayOnTop and actHbbtv are created there.
    actStayOnTop->setChecked(AppSettings().StayOnTop());
    // The switch starts off, so reading "on" goes through the setter and its caption.
    SetUseHbbtv(AppSettings().UseHbbTV());
    WireAccountClient();
    InitStorage();
    BuildSortMenu();
}

TfrmMain::~TfrmMain()
{
    // Covers destruction without a close event. SaveOnShutdown also returns early when it has
    // already run.
    if (!FShutdownDone)
        SaveOnShutdown();
}

QAction *TfrmMain::AddAction(QMenu *AMenu, const char *AName, const QKeySequence &AShortcut,
                             const std::function<void()> &AExecute)
{
    auto *action = new QAction(this);
    action->setObjectName(QLatin1String(AName));
    action->setShortcut(AShortcut);
    // The application-wide context lets the shortcuts fire while a video window has focus.
    action->setShortcutContext(Qt::ApplicationShortcut);
    // AExecute is copied into the lambda, so the caller's std::function may go out of scope.
    connect(action, &QAction::triggered, this, [AExecute] { AExecute(); });
    AMenu->addAction(action);
    return action;
}

void TfrmMain::CreateMenus()
{
    // Captions are set by UpdateTranslation at the first showing.
    mnuFiles = menuBar()->addMenu(QString());
    mnuFiles->setObjectName(QStringLiteral("mnuFiles"));
    mnuAbout = AddAction(mnuFiles, "mnuAbout", {}, [this] { ShowAbout(); });
    mnuFiles->addSeparator();
    actPreferences = AddAction(mnuFiles, "actPreferences", {}, [this] { Login(true); });
    actUpdateList = AddAction(mnuFiles, "actUpdateList", {}, [this] { UpdateList(); });
    // The scanner entry does nothing and stays hidden, but it still gets a caption and an object
    // name.
    mnuSatIPScanner = AddAction(mnuFiles, "mnuSatIPScanner", {}, [] {});
    mnuSatIPScanner->setVisible(false);
    mnuSort = mnuFiles->addMenu(QString());
    mnuSort->setObjectName(QStringLiteral("mnuSort"));
    actUpdateEPG = AddAction(mnuFiles, "actUpdateEPG", {}, [this] { UpdateEPG(); });
    mnuFiles->addSeparator();
    mnuClose = AddAction(mnuFiles, "mnuClose", {}, [this] { close(); });

    mnuAblage = menuBar()->addMenu(QString());
    mnuAblage->setObjectName(QStringLiteral("mnuAblage"));
    actEPG = AddAction(mnuAblage, "actEPG", QKeySequence(Qt::CTRL | Qt::Key_I), [this] { ToggleEPG(); });
    actProgramGuide = AddAction(mnuAblage, "actProgramGuide", QKeySequence(Qt::CTRL | Qt::Key_G), [this] {
        // Toggles according to whether the control centre exists, then updates the check mark to
        // match.
        if (FControlCentre)
            CloseControlCentre();
        else
            OpenControlCentre();
        UpdateActions();
    });
    actProgramGuide->setCheckable(true);
    actFormatInfo = AddAction(mnuAblage, "actFormatInfo", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I),
                              [this] { ToggleVideoInfo(); });
    mnuAblage->addSeparator();
    actHbbTVRemote = AddAction(mnuAblage, "actHbbTVRemote", {}, [this] { ToggleRemote(); });

    mnuView = menuBar()->addMenu(QString());
    mnuView->setObjectName(QStringLiteral("mnuView"));
    // Widths 320, 640 and 1280 get a 16:9 height, so 640 gives 360.
    actSmall = AddAction(mnuView, "actSmall", {}, [this] { ResizeActiveVideo(320); });
    actHalfSize = AddAction(mnuView, "actHalfSize", {}, [this] { ResizeActiveVideo(640); });
    actNormalSize = AddAction(mnuView, "actNormalSize", {}, [this] { ResizeActiveVideo(1280); });
    // A width of 0 asks ResizeActiveVideo for the full screen size.
    actMaximumSize = AddAction(mnuView, "actMaximumSize", {}, [this] { ResizeActiveVideo(0); });
    actFullscreen = AddAction(mnuView, "actFullscreen", {}, [this] { ToggleFullscreen(); });
    mnuView->addSeparator();
    actStayOnTop = AddAction(mnuView, "actStayOnTop", {}, [this] {
        AppSettings().SetStayOnTop(actStayOnTop->isChecked());
        AppSettings().UpdateFile();
        // Each visible video window is told to apply the new setting after it has been written.
        for (TfrmVideo *form : VideoForms())
            form->ApplyStayOnTop();
    });
    actStayOnTop->setCheckable(true);
    actHbbtv = AddAction(mnuView, "actHbbtv", {}, [this] { SetUseHbbtv(!FUseHbbtv); });
    actHbbtv->setCheckable(true);
    mnuView->addSeparator();
    actShowFavorites = AddAction(mnuView, "actShowFavorites", {}, [this] { SetShowFavorites(!ShowFavorites()); });
    actShowFavorites->setCheckable(true);

    mnuAudio = menuBar()->addMenu(QString());
    mnuAudio->setObjectName(QStringLiteral("mnuAudio"));
    // Steps of 0.3 in either direction. The limits are left to the video window.
    actLouder = AddAction(mnuAudio, "actLouder", {}, [this] { ChangeVolume(0.3, false); });
    actQuieter = AddAction(mnuAudio, "actQuieter", {}, [this] { ChangeVolume(-0.3, false); });
    // Mute sets every window's volume to 0; it does not toggle.
    actMute = AddAction(mnuAudio, "actMute", {}, [this] { ChangeVolume(0, true); });

    // Each menu refreshes its enabled and checked states just before it opens, so they follow
    // changes made elsewhere.
    for (QMenu *menu : {mnuFiles, mnuAblage, mnuView, mnuAudio})
        connect(menu, &QMenu::aboutToShow, this, &TfrmMain::UpdateActions);
    UpdateActions();
}

QAction *TfrmMain::Action(const QString &AName) const
{
    // Finds an action among all child actions by its object name, for example "actEPG". Returns
    // null when none matches.
    return findChild<QAction *>(AName);
}

void TfrmMain::UpdateActions()
{
    // The guide update entry is off while a download runs, which matches the early return in
    // UpdateEPG.
    actUpdateEPG->setEnabled(!QuentaClient().IsUpdating());
    actProgramGuide->setChecked(FControlCentre != nullptr);
    actHbbtv->setEnabled(FHasHbbtv);
    actHbbtv->setChecked(FHasHbbtv && FUseHbbtv);
    // Favourites can be shown only when at least one exists, the same rule that
    // TMainController::SetShowFavorites applies.
    actShowFavorites->setEnabled(Favorites().Count() > 0);
    actShowFavorites->setChecked(ShowFavorites());
}

void TfrmMain::UpdateTranslation()
{
    mnuFiles->setTitle(QStringLiteral("Datei"));
    mnuAbout->setText(QStringLiteral("Über Lumaro Max"));
    actPreferences->setText(QStringLiteral("Einstellungen..."));
    actUpdateList->setText(QStringLiteral("Aktualisiere Senderliste"));
    mnuSatIPScanner->setText(QStringLiteral("Sendersuchlauf"));
    mnuSort->setTitle(QStringLiteral("Sortiere Senderliste"));
    actUpdateEPG->setText(QStringLiteral("EPG aktualisieren"));
    mnuClose->setText(QStringLiteral("Beenden"));
    mnuAblage->setTitle(QStringLiteral("Ablage"));
    actEPG->setText(QStringLiteral("Programminfo"));
    actProgramGuide->setText(QStringLiteral("Programmführer"));
    actFormatInfo->setText(QStringLiteral("Formatinfo"));
    actHbbTVRemote->setText(QStringLiteral("Virtuelle Fernbedienung"));
    mnuView->setTitle(QStringLiteral("Darstellung"));
    actSmall->setText(QStringLiteral("Kleines Bild"));
    actHalfSize->setText(QStringLiteral("Halbe Größe"));
    actNormalSize->setText(QStringLiteral("Normale Größe"));
    actMaximumSize->setText(QStringLiteral("Maximale Größe"));
    actFullscreen->setText(QStringLiteral("VollbildModus"));
    actStayOnTop->setText(QStringLiteral("Player immer im Vordergrund"));
    actHbbtv->setText(HbbtvCaption(FUseHbbtv));
    actShowFavorites->setText(QStringLiteral("Zeige Favoriten"));
    mnuAudio->setTitle(QStringLiteral("Ton"));
    actLouder->setText(QStringLiteral("Lauter"));
    actQuieter->setText(QStringLiteral("Leiser"));
    actMute->setText(QStringLiteral("Ton aus"));
    lblGuideClosed->setText(QStringLiteral("Der Programmführer ist geschlossen. Strg+G öffnet ihn wieder."));
    menuBar()->setAccessibleName(QStringLiteral("Menüleiste"));
    // The control centre may not exist yet. OpenControlCentre translates it itself once the window
    // has been shown.
    if (FControlCentre)
        FControlCentre->UpdateTranslation();
}

void TfrmMain::SetUseHbbtv(bool AValue)
{
    // The same value returns before anything is written, so the constructor's call with false
    // leaves the settings file untouched.
    if (AValue == FUseHbbtv)
        return;
    FUseHbbtv = AValue;
    actHbbtv->setText(HbbtvCaption(FUseHbbtv));
    actHbbtv->setChecked(FHasHbbtv && FUseHbbtv);
    AppSettings().SetUseHbbTV(FUseHbbtv);
    AppSettings().UpdateFile();
}

bool TfrmMain::ShowFavorites() const
{
    return AppSettings().ShowFavorites();
}

void TfrmMain::SetShowFavorites(bool AValue)
{
    // Only a real change is broadcast and passed on to the video windows.
    if (FController->SetShowFavorites(AValue)) {
        BroadcastMessage(TUpdateInformation::uiFavorites);
        RebuildVideoLists();
    }
    // A click toggles the action's check mark even when the value stays.
    UpdateActions();
}

void TfrmMain::InitStorage()
{
    FController->SetFirstTune(true);
    FLogos = std::make_unique<TLogoArchive>();
    const QString logoFile = GetProgramFolder() + QStringLiteral("logos.zip");
    // Without the archive, logos come from their online addresses.
    if (QFile::exists(logoFile))
        FLogos->Open(logoFile);
    WireMiddlewareClient();
    LoadEpgStore();

    // A damaged file keeps what was read before the fault; the file itself is
    // copied aside before the first save replaces it.
    TLoadError error;
    ChannelList().LoadFromFile(FController->FilePath(DataFiles::Channels), &error);
    // Recording the failure makes the next save copy the damaged file to "channels.xml.bad" first.
    FController->SetLoadFailed(DataFiles::Channels, error.Failed);
    if (error.Failed)
        Platform::DebugOutput(QStringLiteral("channels.xml: ") + error.Message);
    // Reset, so a failure of the channel file is not reported again for the favourites.
    error = TLoadError();
    Favorites().LoadFromFile(FController->FilePath(DataFiles::Favorites), &error);
    FController->SetLoadFailed(DataFiles::Favorites, error.Failed);
    if (error.Failed)
        Platform::DebugOutput(QStringLiteral("favorites.xml: ") + error.Message);
}

void TfrmMain::BuildSortMenu()
{
    // Clearing first makes a repeated call rebuild the menu instead of appending to it.
    mnuSort->clear();
    for (int i = 0; i < FederalStateCount; ++i) {
        QAction *item = mnuSort->addAction(FederalStateName(i));
        item->setData(i);
        // The state name is looked up again from the index each time the entry is triggered.
        connect(item, &QAction::triggered, this, [this, i] { SortChannels(FederalStateName(i)); });
    }
}

void TfrmMain::SortChannels(const QString &AStateName)
{
    SortByRegion(ChannelList(), AStateName);
    ChannelsChanged();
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
    // The failed count is read from the sender when the pass completes. It decides the toast and
    // whether the next start downloads again.
    client.SetOnComplete([this](TQuenta *ASender) { DoGracenoteComplete(ASender, ASender->FailedCount()); });
    client.SetOnProgress([this](TQuenta *, int ADone, int ATotal, int AFailed) { ShowGuideProgress(ADone, ATotal, AFailed); });
}

void TfrmMain::LoadEpgStore()
{
    const QString fileName = FController->FilePath(DataFiles::EpgStore);
    // No file means nothing is loaded and no error is logged.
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

void TfrmMain::LogOut()
{
    CloseVideos();
    TorvixClient().Logout();
    BroadcastMessage(TUpdateInformation::uiLogout);
}

bool TfrmMain::ShowLoginDialog()
{
    auto *dialog = new TfrmLogin(TorvixClient(), AppSettings(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // exec() frees the window before it returns.
    return dialog->exec() == QDialog::Accepted;
}

// Besides blocking a second login, FShutdownDone stops a login that FirstShow's delayed timer
// starts after the window has already closed.
void TfrmMain::Login(bool AShowDialog)
{
    // A second login (a menu click while the dialog of the first is open) waits its turn.
    if (FInLogin || FShutdownDone)
        return;
    FInLogin = true;
    // Every login starts from the logged-out state, with no open video windows.
    LogOut();
    QString user, password;
    AppSettings().ReadCredentials(user, password);
    bool loggedIn = false;
    // With AShowDialog (the preferences entry), the stored credentials are not tried and the
    // dialog opens straight away.
    if (!AShowDialog)
        loggedIn = TorvixClient().Login(user, password);
    if (!loggedIn) {
        // OK means the dialog has stored credentials that the service accepted.
        if (ShowLoginDialog())
            AppSettings().ReadCredentials(user, password);
        // The dialog runs its own event loop, during which the window may have been closed and
        // saved.
        if (FShutdownDone) {
            FInLogin = false;
            return;
        }
        // After a cancelled dialog this retries the earlier credentials. Only a failure here
        // closes the window.
        loggedIn = TorvixClient().Login(user, password);
        if (!loggedIn) {
            FInLogin = false;
            // Closing the main window runs closeEvent and with it the shutdown save.
            close();
            return;
        }
    }
    FInLogin = false;
    BroadcastMessage(TUpdateInformation::uiUser);
    // Signing in may be the last missing condition for a channel named on the command line.
    TunePendingChannel();
}

void TfrmMain::Notify(const QString &AMessage)
{
    // Messages that arrive during or after shutdown are dropped.
    if (FShutdownDone || QCoreApplication::closingDown())
        return;
    ShowToast(AMessage, 18, TToastPosition::Lower, 0xFF808080u, 0xFFFFFFFFu);
}

void TfrmMain::BroadcastMessage(TUpdateInformation AInformation)
{
    if (FControlCentre && !FShutdownDone)
        FControlCentre->Update(AInformation);
}

void TfrmMain::DoConnectionFailed(TTorvix *ASender, bool AReconnected)
{
    Q_UNUSED(ASender);
    if (AReconnected) {
        // A reconnection keeps the session: there is no logout, only a uiUser update.
        Notify(QStringLiteral("Verbindung wurde erneut aufgebaut."));
        BroadcastMessage(TUpdateInformation::uiUser);
        return;
    }
    Notify(QStringLiteral("Verbindung fehlgeschlagen."));
    LogOut();
}

bool TfrmMain::AskForRegion(QString &AStateName)
{
    bool chosen = false;
    if (PresetRegion(AStateName, chosen))
        return chosen;
    // Reuses an open region dialog, such as one opened by ShowNamedWindow("region"), instead of
    // opening a second one.
    TfrmRegion *region = FindForm<TfrmRegion>();
    if (!region) {
        region = new TfrmRegion(this);
        region->setAttribute(Qt::WA_DeleteOnClose);
    }
    // exec() frees the window before it returns, so the choice is read as it closes.
    QString state;
    connect(region, &QDialog::finished, this, [region, &state] { state = region->RegionText(); });
    chosen = region->exec() == QDialog::Accepted;
    if (chosen)
        AStateName = state;
    return chosen;
}

void TfrmMain::DoNewPackage(TTorvix *ASender)
{
    // A delivery during or after shutdown is ignored.
    if (FShutdownDone || QCoreApplication::closingDown())
        return;
    Q_UNUSED(ASender);
    TMainController::TPackageHooks hooks;
    hooks.AskRegion = [this](QString &AStateName) { return AskForRegion(AStateName); };
    hooks.ChannelsChanged = [this] { ChannelsChanged(); };
    hooks.RestoreChannel = [this](int AIndex) { LoadChannel(AIndex, false); };
    hooks.StartGuideUpdate = [this] { StartGuideUpdate(); };
    FController->HandleNewPackage(hooks);
    // An import that neither added nor removed channels still ends the
    // control centre's wait for its first line-up.
    BroadcastMessage(TUpdateInformation::uiChannels);
    TunePendingChannel();
}

void TfrmMain::ChannelsChanged()
{
    BroadcastMessage(TUpdateInformation::uiChannels);
    RebuildVideoLists();
}

// Fills a TGuideState from single values. LastPassHadFailures stays false.
bool TfrmMain::GuideIsOutdated(double ALastUpdate, double ANow, int AStoredChannels, bool AHasChannels,
                               bool AFirstChannelRunsNow)
{
    TGuideState state;
    state.LastUpdate = ALastUpdate;
    state.Now = ANow;
    state.StoredChannels = AStoredChannels;
    state.HasChannels = AHasChannels;
    state.FirstChannelRunsNow = AFirstChannelRunsNow;
    return ::GuideIsOutdated(state);
}

QString TfrmMain::RecorderUserId(const QString &AUserName)
{
    return ::RecorderUserId(AUserName);
}

void TfrmMain::StartGuideUpdate()
{
    // The actions are refreshed right after the download starts, so actUpdateEPG follows
    // IsUpdating from this point.
    QuentaClient().Update();
    RefreshGuideSummary();
    UpdateActions();
}

void TfrmMain::UpdateList()
{
    // The list's channels are freed here; every view holds ids only.
    ChannelList().Clear();
    // Video windows first get an empty id list. DoNewPackage then imports into an empty list, so
    // the region question comes up again.
    RebuildVideoLists();
    DoNewPackage(&TorvixClient());
}

void TfrmMain::UpdateEPG()
{
    // Returns while a download runs, before the store is cleared.
    if (QuentaClient().IsUpdating())
        return;
    {
        // The lock is held only for the clear. The scope releases it before the download starts.
        TEPGLocker lock;
        EPGBuffer()->ClearBuffer();
    }
    StartGuideUpdate();
}

void TfrmMain::DoGracenoteComplete(TQuenta *ASender, int AFailedTransfers)
{
    Q_UNUSED(ASender);
    if (FShutdownDone)
        return;
    // The timestamp and the channel list are written on this thread. The store itself is saved on
    // FSaveTasks.
    FController->GuidePassCompleted(AFailedTransfers);
    // The raw controller pointer is used on the pool thread. SaveOnShutdown waits for the pool
    // before its own saves, and this method queues nothing once shutdown is done.
    TMainController *controller = FController.get();
    FSaveTasks->start([controller] { controller->SaveStore(); });
    statusBar()->clearMessage();
    // The status bar is shown only while a download reports progress.
    statusBar()->hide();
    if (AFailedTransfers > 0)
        Notify(GuideFailureText(AFailedTransfers));
    else
        Notify(QStringLiteral("Programminformationen wurden erfolgreich importiert."));
    RefreshGuideSummary();
    UpdateActions();
}

void TfrmMain::ShowGuideProgress(int ADone, int ATotal, int AFailed)
{
    if (FShutdownDone)
        return;
    statusBar()->show();
    statusBar()->showMessage(GuideProgressText(ADone, ATotal, AFailed));
}

void TfrmMain::MoveChannel(int AFrom, int ATo)
{
    // The mode at the time of the move decides which list the indices refer to.
    const bool favorites = ShowFavorites();
    if (!FController->MoveChannel(AFrom, ATo, favorites))
        return;
    // Video windows follow the new order. The control centre is not told here.
    RebuildVideoLists();
}

bool TfrmMain::AddRecording(int64_t AChannel, TDateTime AStartTime)
{
    bool added = false;
    try {
        // Any exception counts as a failed recording and is turned into a toast.
        added = QuentaRecorder().AddRecording(static_cast<int32_t>(AChannel), AStartTime);
    } catch (...) {
        added = false;
    }
    if (!added)
        Notify(QStringLiteral("Die Aufnahme konnte nicht angelegt werden."));
    return added;
}

bool TfrmMain::IsLoggedIn() const
{
    // A session exists exactly when the client holds a non-empty token.
    return !TorvixClient().Token().isEmpty();
}

QString TfrmMain::AccountUserName() const
{
    return TorvixClient().UserName();
}

QString TfrmMain::AccountExpires() const
{
    return TorvixClient().DeactivateAt();
}

bool TfrmMain::HasReplay() const
{
    return TorvixClient().Features().Contains(TFeature::catchupTV);
}

void TfrmMain::BuildChannelList(TChannelListModel &AModel, bool AFavoritesOnly)
{
    AModel.Fill(ChannelList(), Favorites(), AFavoritesOnly);
}

void TfrmMain::LoadImage(TChannelListModel &AModel, int ARow, int AWidth, int AHeight)
{
    const TChannelListModel::TRow *row = AModel.Row(ARow);
    // BeginImage refuses rows that have already asked, so scrolling back over a row does not
    // request its logo again.
    if (!row || !AModel.BeginImage(ARow, QSize(AWidth, AHeight)))
        return;
    // The id is copied now because the row pointer no longer holds once the model is refilled.
    const int64_t id = row->Id;
    const QString source = ChooseLogoSource(row->Logo, row->LogoUrl, FLogos.get());
    // The QPointer detects a model that was freed before the logo arrived.
    QPointer<TChannelListModel> model(&AModel);
    RequestStream(
        source, FLogos.get(),
        [model, ARow, id, AWidth, AHeight](QIODevice *AStream, QObject *) {
            // The view may have been refilled while the logo was on its way.
            if (!AStream || !model || model->ChannelId(ARow) != id)
                return;
            QImageReader reader(AStream);
            const QImage picture = reader.read();
            // An unreadable picture leaves the transparent placeholder from BeginImage in place.
            if (picture.isNull() || picture.width() * picture.height() < 1)
                return;
            QImage image(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QRect target = picture.rect();
            // The picture is drawn into whatever rectangle FitRect leaves inside the image, over
            // the transparent fill.
            FitRect(target, image.rect());
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, picture);
            painter.end();
            model->SetImage(ARow, image);
        },
        &AModel);
}

bool TfrmMain::ShowNamedWindow(const QString &AName)
{
    // One row per window that can be opened by name.
    if (AName == QLatin1String("login")) {
        // Opened without exec(), so unlike Login this does not wait for the dialog.
        auto *dialog = new TfrmLogin(TorvixClient(), AppSettings(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return true;
    }
    if (AName == QLatin1String("region")) {
        auto *region = new TfrmRegion(this);
        region->setAttribute(Qt::WA_DeleteOnClose);
        region->show();
        return true;
    }
    if (AName == QLatin1String("main")) {
        BringToFront(this);
        return true;
    }
    if (AName == QLatin1String("remote")) {
        // Toggles only when the remote is missing or hidden, so asking for it never hides it.
        if (TfrmRemote *remote = FindForm<TfrmRemote>(); !remote || remote->isHidden())
            ToggleRemote();
        return true;
    }
    if (AName == QLatin1String("about")) {
        ShowAbout();
        return true;
    }
    // The control centre's pages by name.
    const struct {
        const char *Name;
        int Page;
    } pages[] = {{"channels", TfrmEPG::pgChannels}, {"guide", TfrmEPG::pgGuide}};
    for (const auto &page : pages)
        if (AName == QLatin1String(page.Name)) {
            // OpenControlCentre creates the control centre if needed before the page is selected.
            OpenControlCentre()->SelectPage(page.Page);
            BringToFront(this);
            return true;
        }
    // Unknown names return false, so the caller can report them.
    return false;
}

void TfrmMain::RefreshGuideSummary()
{
    if (!FControlCentre || FShutdownDone)
        return;
    // The channel rows read the programme running now while they are painted.
    FControlCentre->ChannelView()->viewport()->update();
    // The timeline is refilled only while its page is the one showing.
    if (FControlCentre->PageIndex() == TfrmEPG::pgGuide)
        FControlCentre->FillTimeline();
}

TfrmEPG *TfrmMain::OpenControlCentre()
{
    if (FControlCentre)
        return FControlCentre;
    FControlCentre = new TfrmEPG(this, this);
    InstallLibraryPages(*FControlCentre, *this,
                        [this](const TMediaInfo &AMediaInfo, bool AForceNew) { LoadMedia(AMediaInfo, AForceNew); });
    FControlCentre->SetFindPortalAddress([](const TBaseChannel &AChannel) {
        QString address;
        FindPortalAddress(&AChannel, address);
        return address;
    });
    // Before the first show no captions are set. FirstShow's UpdateTranslation reaches the control
    // centre then.
    if (FShown)
        FControlCentre->UpdateTranslation();
    // The control centre's content becomes the window's; the hint is kept for
    // when it is closed again.
    centralWidget()->setParent(nullptr);
    // setParent(nullptr) above keeps setCentralWidget from freeing the hint. Reparenting it here
    // keeps it alive, and it is freed with the window.
    lblGuideClosed->setParent(this);
    lblGuideClosed->hide();
    setCentralWidget(FControlCentre);
    // A new control centre gets the current state at once instead of waiting for the next
    // broadcast.
    if (IsLoggedIn())
        FControlCentre->Update(TUpdateInformation::uiUser);
    if (ChannelList().Count() > 0)
        FControlCentre->Update(TUpdateInformation::uiChannels);
    UpdateActions();
    return FControlCentre;
}

void TfrmMain::CloseControlCentre()
{
    if (!FControlCentre)
        return;
    TfrmEPG *form = FControlCentre;
    // Cleared first, so broadcasts and refreshes during the teardown skip the form.
    FControlCentre = nullptr;
    // takeCentralWidget keeps the window from freeing it twice. It also gives
    // up the parent: the form stays a child until it is freed, so a window
    // that goes away first still takes it (and its replay loader) along.
    takeCentralWidget();
    form->setParent(this);
    form->hide();
    form->deleteLater();
    setCentralWidget(lblGuideClosed);
    lblGuideClosed->show();
    UpdateActions();
}

void TfrmMain::ShowPreview(const TEPGItem &AEvent, const QPoint &AGlobalPos)
{
    if (FControlCentre)
        ShowHostedPreview(*this, FControlCentre->Timeline(), AEvent, AGlobalPos);
}

void TfrmMain::ToggleRemote()
{
    TfrmRemote *remote = FindForm<TfrmRemote>();
    if (!remote) {
        remote = new TfrmRemote(this);
        remote->setAttribute(Qt::WA_QuitOnClose, false);
    }
    // The button handler is set again on each toggle, including for a reused window.
    remote->OnButtonClick = [this](TfrmRemote *ASender, const QString &AButton) { DoRemoteButton(ASender, AButton); };
    if (remote->isVisible())
        remote->hide();
    else
        BringToFront(remote);
}

void TfrmMain::ShowAbout()
{
    // No parent: it frees itself when closed and stays when the main window
    // is minimised.
    TfrmAbout *about = FindForm<TfrmAbout>();
    if (!about) {
        about = new TfrmAbout();
        about->setAttribute(Qt::WA_QuitOnClose, false);
    }
    BringToFront(about);
}

void TfrmMain::TuneCommandLineChannel(const QString &AChannel)
{
    // Kept until both a sign-in and a line-up exist. TunePendingChannel is tried again after each
    // of them.
    FPendingChannel = AChannel.trimmed();
    TunePendingChannel();
}

void TfrmMain::TunePendingChannel()
{
    // A line-up and a sign-in are both needed; whichever comes last tunes.
    if (FPendingChannel.isEmpty() || FShutdownDone || !IsLoggedIn() || ChannelList().Count() == 0)
        return;
    const QString wanted = FPendingChannel;
    // Cleared before the lookup, so a name that is not found is reported once and never retried.
    FPendingChannel.clear();
    const int index = FindCommandLineChannel(ChannelList(), wanted);
    if (index < 0) {
        Notify(QStringLiteral("Der Sender \"%1\" wurde nicht gefunden.").arg(wanted));
        return;
    }
    // The channel asked for wins over the one the last run ended with.
    FController->SetFirstTune(false);
    LoadChannel(index, false);
}

void TfrmMain::HandleSecondStart(const QStringList &AArguments)
{
    BringToFront(this);
    // The program path is prepended, so ParseCommandLine gets the arguments in the same shape as
    // at a first start.
    const TCommandLine line = ParseCommandLine(QStringList{QCoreApplication::applicationFilePath()} + AArguments);
    // Only a plain run with a channel tunes. Other actions of a second start just bring the window
    // forward.
    if (line.Action == TCommandLine::TAction::Run && !line.Channel.isEmpty())
        TuneCommandLineChannel(line.Channel);
}

void TfrmMain::UpdateMprisTarget(TfrmVideo *AClosing)
{
    if (FShutdownDone)
        return;
    // When the active window closes, media keys go on to another open one.
    TfrmVideo *target = ActiveVideoForm();
    // Falls back to the first visible window other than the closing one. When there is none, MPRIS
    // gets no target.
    for (TfrmVideo *form : VideoForms())
        if (!target && form != AClosing)
            target = form;
    FMpris->SetTarget(target);
    FMpris->Update();
}

void TfrmMain::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    // Setup runs only on the first show. Later shows, such as after a minimise, skip it.
    if (FShown)
        return;
    FShown = true;
    FirstShow();
}

void TfrmMain::FirstShow()
{
    UpdateTranslation();
    OpenControlCentre();
    if (FMpris)
        FMpris->Register();
    // The window is on screen before the (blocking) login starts.
    QTimer::singleShot(100, this, [this] {
        UpdateActions();
        Login(false);
    });
}

void TfrmMain::SaveOnShutdown()
{
    if (FShutdownDone)
        return;
    // No line-up report, reconnection or finished download reaches the window
    // from here on.
    FPackageGate.Close();
    TorvixClient().SetOnConnectionFailed(nullptr);
    QuentaClient().SetOnComplete(nullptr);
    QuentaClient().SetOnProgress(nullptr);
    FMpris->SetTarget(nullptr);
    LogOut();
    // Set after LogOut, so its uiLogout broadcast still reaches the control centre, but before the
    // video windows close, so their Closed handlers find the shutdown under way.
    FShutdownDone = true;
    if (FLogos)
        FLogos->Close();
    FLogos.reset();
    CloseVideos();
    // A save started by a finished download must not race this one for the file.
    FController->SaveAll([this] { FSaveTasks->waitForDone(); });
    TorvixClient().SetOnNewPackage(nullptr);
}

void TfrmMain::closeEvent(QCloseEvent *AEvent)
{
    SaveOnShutdown();
    // The close is always accepted; saving cannot cancel it.
    AEvent->accept();
}

// ---- video windows

std::vector<int64_t> TfrmMain::ChannelIds(bool AFavoritesOnly) const
{
    std::vector<int64_t> ids;
    const TChannelList &channels = ChannelList();
    if (!AFavoritesOnly) {
        // Uses the same order rules as TChannelListModel::Fill: list order, or favourites order
        // with ids missing from the list skipped.
        ids.reserve(static_cast<size_t>(channels.Count()));
        for (int i = 0; i < channels.Count(); ++i)
            ids.push_back(channels[i]->ID());
        return ids;
    }
    for (const int64_t id : Favorites().Items())
        if (channels.IndexOf(id) >= 0)
            ids.push_back(id);
    return ids;
}

QList<TfrmVideo *> TfrmMain::VideoForms() const
{
    // A closed window stays among the top-level widgets until it is freed.
    QList<TfrmVideo *> forms;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TfrmVideo *>(widget); form && !form->isHidden())
            forms << form;
    return forms;
}

TfrmVideo *TfrmMain::ActiveVideoForm() const
{
    // FActiveVideoForm may point at a window that has been hidden. Such a window counts as no
    // active window.
    if (FActiveVideoForm && !FActiveVideoForm->isHidden())
        return FActiveVideoForm;
    return nullptr;
}

TfrmVideo *TfrmMain::GetVideoForm(bool AForceNew)
{
    if (!AForceNew) {
        const QList<TfrmVideo *> forms = VideoForms();
        // Without AForceNew, the first visible window is reused.
        if (!forms.isEmpty())
            return forms.first();
    }
    // Owned by the main window, so none outlives it; closing one never ends the program.
    auto *form = new TfrmVideo(this);
    form->setAttribute(Qt::WA_QuitOnClose, false);
    // A new window gets the ids of the list currently shown, which matches what RebuildVideoLists
    // gives the others.
    form->SetChannelIds(ChannelIds(ShowFavorites()));
    connect(form, &TfrmVideo::Activated, this, [this](TfrmVideo *ASender) {
        FActiveVideoForm = ASender;
        UpdateMprisTarget();
    });
    // Every change of what MPRIS shows reaches the bus while that window is the target.
    connect(form, &TfrmVideo::MprisChanged, this, [this, form] {
        if (FMpris->Target() == form)
            FMpris->Update();
    });
    connect(form, &TfrmVideo::Closed, this, [this](TfrmVideo *ASender) {
        if (FActiveVideoForm == ASender)
            FActiveVideoForm = nullptr;
        UpdateMprisTarget(ASender);
    });
    connect(form, &TfrmVideo::Notification, this, &TfrmMain::Notify);
    // The new window becomes the active one right away.
    FActiveVideoForm = form;
    form->show();
    UpdateMprisTarget();
    return form;
}

void TfrmMain::LoadChannel(int AIndex, bool AForceNew)
{
    if (AIndex < 0 || AIndex >= ChannelList().Count())
        return;
    LoadChannel(ChannelList()[AIndex], AForceNew);
}

void TfrmMain::LoadChannel(const TBaseChannel *AChannel, bool AForceNew)
{
    if (!AChannel)
        return;
    // Only stream channels need a session; other channels play while signed out.
    if (!IsLoggedIn() && AChannel->IsStream()) {
        Notify(QStringLiteral("Sie sind nicht angemeldet."));
        return;
    }
    TfrmVideo *form = GetVideoForm(AForceNew);
    // The HbbTV choice comes from the action's check state. That state is false when HbbTV is
    // unavailable, even if the setting is on.
    form->SetUseHbbtv(actHbbtv->isChecked());
    form->LoadChannel(*AChannel);
    form->raise();
    form->activateWindow();
}

void TfrmMain::LoadMedia(const TMediaInfo &AMediaInfo, bool AForceNew)
{
    TfrmVideo *form = GetVideoForm(AForceNew);
    // Media items always play with HbbTV off.
    form->SetUseHbbtv(false);
    form->LoadMedia(AMediaInfo);
    form->raise();
    form->activateWindow();
}

void TfrmMain::OpenMediaView(const QString &AUrl, bool AForceNew)
{
    TfrmMediaView *view = AForceNew ? nullptr : FindForm<TfrmMediaView>();
    if (!view) {
        view = new TfrmMediaView(this);
        view->setAttribute(Qt::WA_QuitOnClose, false);
    }
    view->LoadUrl(AUrl);
    BringToFront(view);
}

void TfrmMain::CloseVideos()
{
    const QList<TfrmVideo *> forms = VideoForms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        (*it)->close();
}

void TfrmMain::RebuildVideoLists()
{
    const std::vector<int64_t> ids = ChannelIds(ShowFavorites());
    for (TfrmVideo *form : VideoForms())
        form->SetChannelIds(ids);
}

void TfrmMain::ResizeActiveVideo(int AWidth)
{
    TfrmVideo *form = ActiveVideoForm();
    if (!form)
        return;
    // Fullscreen is left first, so the resize applies to a normal window.
    form->SetFullscreen(false);
    if (AWidth <= 0) {
        // Maximum size is the full size of the window's screen, or of the primary screen when the
        // window has none.
        const QSize screen = (form->screen() ? form->screen() : QGuiApplication::primaryScreen())->size();
        form->resize(screen);
        return;
    }
    // The height is width × 9/16, rounded: 320 gives 180 and 1280 gives 720.
    form->resize(AWidth, qRound(AWidth * 9.0 / 16.0));
}

void TfrmMain::ToggleFullscreen()
{
    if (TfrmVideo *form = ActiveVideoForm())
        form->SetFullscreen(!form->GetFullscreen());
}

void TfrmMain::ToggleEPG()
{
    if (TfrmVideo *form = ActiveVideoForm())
        form->SetShowEPG(!form->ShowEPG());
}

void TfrmMain::ToggleVideoInfo()
{
    if (TfrmVideo *form = ActiveVideoForm())
        form->SetShowVideoInfo(!form->ShowVideoInfo());
}

void TfrmMain::ChangeVolume(double ADelta, bool AMute)
{
    // The video window limits the range.
    for (TfrmVideo *form : VideoForms())
        form->SetVolume(AMute ? 0.0 : form->GetVolume() + ADelta);
}

void TfrmMain::DoRemoteButton(QObject *ASender, const QString &AButton)
{
    Q_UNUSED(ASender);
    // Goes to the first visible video window, or to a new one when none is open.
    GetVideoForm(false)->DoButtonClick(AButton);
}

/*
 * Builds the video window: a media player widget at the bottom and, above it, an overlay. The
 * overlay holds a video area (banner, format box, message), a top bar with sliders, a bottom bar
 * with channel and transport buttons and a mini guide, and a sliding channel list. LoadChannel and
 * LoadMedia create the player through the window's service table and open a live, time-shift or
 * media address. A heartbeat timer redraws the overlay from the player, hides the bars and banner
 * after their timeouts, and emits MprisChanged. The Mpris methods answer from the same state.
 * FLock guards the current channel id.
 */
#include "playback/VideoForm.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/LogoArchive.h"
#include "playback/MediaPlayer.h"
#include "playback/VideoOSD.h"
#include "services/Quenta.h"
#include "services/QuentaRecorder.h"
#include "services/RequestStream.h"
#include "widgets/SimpleTrackBar.h"
#include "widgets/Toast.h"
#include "widgets/VirtualLayout.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

constexpr int BarsAnimationMs = 400;
constexpr int FadeMs = 200;
constexpr double ChannelListOpacity = 0.9;
// The oldest start that time-shift allows: two hours before now.
constexpr double MaxTimeShift = 2.0 * OneHour;
constexpr int PlayerButtonWidth = 48;
constexpr int PositionSliderWidth = 325;
constexpr int VolumeSliderWidth = 121;
constexpr int VideoInfoWidth = 498;
constexpr int VideoInfoHeight = 85;
// The explanation over the picture reads as a paragraph, not one long line.
constexpr int PlayerMessageWidth = 640;
constexpr int BannerBottomGap = 60;
constexpr int BannerSideMargin = 30;
constexpr int EPGSmallLeft = 94;
constexpr int EPGSmallMinWidth = 100;
constexpr TAlphaColor SliderBackColor = 0xFF393939;
constexpr TAlphaColor ToastBackColor = 0xFF808080;
constexpr TAlphaColor ToastTextColor = 0xFFFFFFFF;

// Built once, on first use. Every window copies it through WithDefaults when it is created, so a
// later SetDefaultVideoServices affects only windows created after it.
TVideoServices &DefaultServicesStore()
{
    static TVideoServices services = [] {
        TVideoServices s;
        s.Features = [] { return TorvixClient().Features(); };
        s.GetHbbTV = [](int64_t AId, QString &AUrl, QString &ATriplet) {
            return QuentaClient().GetHbbTV(static_cast<int>(AId), AUrl, ATriplet);
        };
        s.AddRecording = [](int64_t AId, TDateTime AStart) {
            return QuentaRecorder().AddRecording(static_cast<int32_t>(AId), AStart);
        };
        s.CreatePlayer = [](QWidget *AOwner) -> TMediaPlayer * { return new THbbTVPlayer(AOwner); };
        // No logo archive by default, so logo sources are chosen without one.
        s.Logos = []() -> const TLogoArchive * { return nullptr; };
        return s;
    }();
    return services;
}

// Copies the entries AFrom sets over those of AInto; empty ones leave AInto's.
void OverlayServices(TVideoServices &AInto, const TVideoServices &AFrom)
{
    // An empty std::function means the entry is not set, so a partial table replaces only what it
    // names. Example: a table with only CreatePlayer keeps the default clients.
    if (AFrom.Features)
        AInto.Features = AFrom.Features;
    if (AFrom.GetHbbTV)
        AInto.GetHbbTV = AFrom.GetHbbTV;
    if (AFrom.AddRecording)
        AInto.AddRecording = AFrom.AddRecording;
    if (AFrom.CreatePlayer)
        AInto.CreatePlayer = AFrom.CreatePlayer;
    if (AFrom.Logos)
        AInto.Logos = AFrom.Logos;
}

// The defaults with the entries AServices sets in their place.
TVideoServices WithDefaults(const TVideoServices &AServices)
{
    TVideoServices services = DefaultServicesStore();
    OverlayServices(services, AServices);
    return services;
}

// Nearly transparent black over the whole video area, so that the overlay
// takes the mouse everywhere above the web view. Painted here: a style sheet
// reads an alpha of "1" as fully opaque.
class TOSDRectangle : public QWidget {
public:
    // Black at alpha 1 of 255, enough to take the mouse yet practically unseen. The Source mode
    // writes that alpha as it is instead of blending it over what lies below.
    static constexpr QRgb Fill = 0x01000000;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), QColor::fromRgba(Fill));
    }
};

enum class TIcon { Up, Down, Rewind, Play, Pause, Next, Record, Speaker };

// The OSD's icons are drawn, not loaded: white shapes that stay sharp at any
// scale and need no icon theme.
QIcon MakeIcon(TIcon AIcon)
{
    // Drawn on a 24 by 24 grid scaled by the device pixel ratio: at ratio 2 the pixmap is 48 by 48
    // pixels and stays sharp. Without an application object the ratio is 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    auto triangle = [&p](QPointF A, QPointF B, QPointF C) {
        QPainterPath path;
        path.moveTo(A);
        path.lineTo(B);
        path.lineTo(C);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (AIcon) {
    case TIcon::Up:
        triangle({5, 16}, {19, 16}, {12, 7});
        break;
    case TIcon::Down:
        triangle({5, 8}, {19, 8}, {12, 17});
        break;
    case TIcon::Rewind:
        triangle({12, 5}, {12, 19}, {3, 12});
        triangle({21, 5}, {21, 19}, {12, 12});
        break;
    case TIcon::Next:
        triangle({3, 5}, {3, 19}, {12, 12});
        triangle({12, 5}, {12, 19}, {21, 12});
        break;
    case TIcon::Play:
        triangle({7, 4}, {7, 20}, {20, 12});
        break;
    case TIcon::Pause:
        p.drawRect(QRectF(6, 5, 4, 14));
        p.drawRect(QRectF(14, 5, 4, 14));
        break;
    case TIcon::Record:
        p.setBrush(QColor(0xE0, 0x30, 0x30));
        p.drawEllipse(QPointF(12, 12), 7, 7);
        break;
    case TIcon::Speaker:
        p.drawRect(QRectF(3, 9, 5, 6));
        triangle({8, 9}, {8, 15}, {14, 4});
        triangle({8, 15}, {14, 20}, {14, 4});
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.6));
        // drawArc takes sixteenths of a degree, so both arcs run from -60 to +60 degrees: two
        // sound waves opening to the right.
        p.drawArc(QRectF(12, 7, 6, 10), -60 * 16, 120 * 16);
        p.drawArc(QRectF(12, 4, 10, 16), -60 * 16, 120 * 16);
        break;
    }
    return QIcon(pixmap);
}

QLabel *NewLabel(const char *AName, QWidget *AParent)
{
    auto *label = new QLabel(AParent);
    label->setObjectName(QLatin1String(AName));
    // Plain text, so channel and programme names are never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget *NewPanel(const char *AName, QWidget *AParent)
{
    auto *panel = new QWidget(AParent);
    panel->setObjectName(QLatin1String(AName));
    // A plain QWidget paints a style-sheet background only with this attribute.
    panel->setAttribute(Qt::WA_StyledBackground);
    return panel;
}

QToolButton *NewButton(const char *AName, TIcon AIcon, QWidget *AParent)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setIcon(MakeIcon(AIcon));
    button->setAutoRaise(true);
    // Buttons never take the focus, so clicking them leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QFrame *NewDivider(QWidget *AParent)
{
    auto *line = new QFrame(AParent);
    line->setObjectName(QStringLiteral("lineDivider"));
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    return line;
}

QPropertyAnimation *NewAnimation(QObject *ATarget, const char *AProperty, int ADuration, QObject *AParent)
{
    auto *animation = new QPropertyAnimation(ATarget, AProperty, AParent);
    animation->setDuration(ADuration);
    animation->setEasingCurve(QEasingCurve::Linear);
    return animation;
}

} // namespace

TVideoServices DefaultVideoServices()
{
    return DefaultServicesStore();
}

// Returns the table as it was, so a caller can put it back later by passing the returned copy.
TVideoServices SetDefaultVideoServices(const TVideoServices &AServices)
{
    TVideoServices &store = DefaultServicesStore();
    const TVideoServices previous = store;
    // Entries left empty keep the process-wide client.
    OverlayServices(store, AServices);
    return previous;
}

// ------------------------------------------------------------------ creation

TfrmVideo::TfrmVideo(QWidget *AParent, const TVideoServices &AServices)
    : QWidget(AParent), FServices(WithDefaults(AServices))
{
    // Both timers exist before anything can resize the window, because resizeEvent starts
    // tmrResize.
    tmrHeartbeat = new QTimer(this);
    tmrHeartbeat->setInterval(HeartbeatMs);
    connect(tmrHeartbeat, &QTimer::timeout, this, &TfrmVideo::DoHeartbeat);
    tmrResize = new QTimer(this);
    tmrResize->setInterval(ResizeDebounceMs);
    tmrResize->setSingleShot(true);
    connect(tmrResize, &QTimer::timeout, this, &TfrmVideo::DoResizeTimer);

    setObjectName(QStringLiteral("frmVideo"));
    // Closing deletes the window; closeEvent runs first and closes the video.
    setAttribute(Qt::WA_DeleteOnClose);
    // No background of its own: with the web view's texture in the window Qt
    // clears the window to transparent, and anything painted there would
    // cover the picture wherever the overlay lies above it.
    setWindowFlag(Qt::Window);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(400, 300);
    resize(DesignWidth, DesignHeight);

    // The order matters. CreateOSDLayout moves the panels that CreateLayout made, and
    // CreateSliders fills the slider panels. UpdateTranslation sets tooltips on both sliders, so
    // each step needs the ones before it.
    CreateLayout();
    CreateOSDLayout();
    LoadBranding();
    for (QLabel *label : {lblEPGNow, lblEPGNext, lblEPGChannel, lblChannel, lblNowTitle, lblTime})
        label->clear();
    // -1 means no channel; CurrentChannelId, CanPause and the Mpris state all read it that way.
    FCurrentChannelId = -1;
    lvMain->hide();
    CreateSliders();
    UpdateVideoInfo();
    // Raised in this order, the channel list ends up on top, then the top and bottom bars, then
    // the video area.
    layVideo->raise();
    layBottom->raise();
    layTop->raise();
    lvMain->raise();
    FUseHbbTV = AppSettings().UseHbbTV();
    UpdateTranslation();
    ApplyStayOnTop();

    // An application-wide filter, so key presses reach HandleKey from any widget of this window;
    // the destructor removes it.
    qApp->installEventFilter(this);
    tmrHeartbeat->start();
}

TfrmVideo::~TfrmVideo()
{
    // The filter is removed before anything else, so HandleKey cannot run during teardown.
    qApp->removeEventFilter(this);
    tmrHeartbeat->stop();
    tmrResize->stop();
    ReleaseKeepAwake();
    // The player goes before the overlay: its web view may still post events
    // to the window while it is torn down.
    delete FMediaPlayer;
    FMediaPlayer = nullptr;
}

void TfrmVideo::CreateLayout()
{
    // Video area with the banner and the format box.
    layVideo = NewPanel("layVideo", this);
    // The video area takes the mouse: eventFilter turns its presses, moves and double clicks into
    // showing the bars or switching to full screen.
    layVideo->setMouseTracking(true);
    layVideo->installEventFilter(this);
    FOSDRectangle = new TOSDRectangle(layVideo);
    FOSDRectangle->setObjectName(QStringLiteral("FOSDRectangle"));
    // The dark layer lets clicks through to layVideo beneath it.
    FOSDRectangle->setAttribute(Qt::WA_TransparentForMouseEvents);

    layEPG = NewPanel("layEPG", layVideo);
    // The banner passes the mouse on too, so clicks over it still count as clicks on the video
    // area.
    layEPG->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblChannel = NewLabel("lblChannel", layEPG);
    lblChannel->setAlignment(Qt::AlignCenter);
    lblChannel->setFixedWidth(193);
    lblEPGChannel = NewLabel("lblEPGChannel", layEPG);
    lblEPGNow = NewLabel("lblEPGNow", layEPG);
    // With an Ignored horizontal size, a long title is cut to the banner's width instead of
    // widening it. The programme line takes the spare height.
    lblEPGNow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    lblEPGNext = NewLabel("lblEPGNext", layEPG);
    lblEPGNext->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblEPGChannel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblToday = NewLabel("lblToday", layEPG);
    lblToday->setAlignment(Qt::AlignCenter);
    auto *bannerText = new QVBoxLayout;
    bannerText->setContentsMargins(16, 12, 16, 12);
    bannerText->addWidget(lblEPGChannel);
    bannerText->addWidget(lblEPGNow, 1);
    bannerText->addWidget(lblEPGNext);
    auto *banner = new QHBoxLayout(layEPG);
    banner->setContentsMargins(0, 0, 16, 0);
    banner->addWidget(lblChannel);
    banner->addWidget(NewDivider(layEPG));
    banner->addLayout(bannerText, 1);
    banner->addWidget(NewDivider(layEPG));
    banner->addWidget(lblToday);

    // Above the picture, where a protected channel would stay black.
    lblPlayerMessage = NewLabel("lblPlayerMessage", layVideo);
    lblPlayerMessage->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblPlayerMessage->setWordWrap(true);
    lblPlayerMessage->setAlignment(Qt::AlignCenter);
    // Hidden until the player reports that no key system is available.
    lblPlayerMessage->hide();

    layVideoInfo = NewPanel("layVideoInfo", layVideo);
    layVideoInfo->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblVideo = NewLabel("lblVideo", layVideoInfo);
    lblAudio = NewLabel("lblAudio", layVideoInfo);
    auto *info = new QVBoxLayout(layVideoInfo);
    info->setContentsMargins(16, 10, 16, 10);
    info->addWidget(lblVideo);
    info->addWidget(lblAudio);

    // Top bar.
    layTop = NewPanel("layTop", this);
    layTop->installEventFilter(this);
    imgLumaroLogo = NewLabel("imgLumaroLogo", layTop);
    imgLumaroLogo->setScaledContents(false);
    imgLumaroLogo->setAlignment(Qt::AlignCenter);
    layPositionSlider = NewPanel("layPositionSlider", layTop);
    lblStart = NewLabel("lblStart", layPositionSlider);
    lblEnd = NewLabel("lblEnd", layPositionSlider);
    layVolumeSlider = NewPanel("layVolumeSlider", layTop);
    imgSpeaker = NewLabel("imgSpeaker", layVolumeSlider);
    imgSpeaker->setPixmap(MakeIcon(TIcon::Speaker).pixmap(18, 18));

    // Bottom bar.
    layBottom = NewPanel("layBottom", this);
    layControls = NewPanel("layControls", layBottom);
    btnUp = NewButton("btnUp", TIcon::Up, layControls);
    btnDown = NewButton("btnDown", TIcon::Down, layControls);
    btnLogo = new QToolButton(layControls);
    btnLogo->setObjectName(QStringLiteral("btnLogo"));
    btnLogo->setAutoRaise(true);
    btnLogo->setFocusPolicy(Qt::NoFocus);
    // Two children of the logo button, of which SetChannelLogo shows one: the channel's picture or
    // the text placeholder.
    imgLogo = NewLabel("imgLogo", btnLogo);
    imgLogo->setAttribute(Qt::WA_TransparentForMouseEvents);
    imgLogo->hide();
    imgLogoEmpty = NewLabel("imgLogoEmpty", btnLogo);
    imgLogoEmpty->setAttribute(Qt::WA_TransparentForMouseEvents);
    imgLogoEmpty->setAlignment(Qt::AlignCenter);
    layEPGSmall = NewPanel("layEPGSmall", layBottom);
    lblNowTitle = NewLabel("lblNowTitle", layEPGSmall);
    lblNowTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblTime = NewLabel("lblTime", layEPGSmall);
    auto *small = new QVBoxLayout(layEPGSmall);
    small->setContentsMargins(6, 4, 6, 4);
    small->setSpacing(0);
    small->addWidget(lblNowTitle);
    small->addWidget(lblTime);
    layPlayerControls = NewPanel("layPlayerControls", layBottom);
    btnRewind = NewButton("btnRewind", TIcon::Rewind, layPlayerControls);
    btnPlayPause = NewButton("btnPlayPause", TIcon::Pause, layPlayerControls);
    btnNext = NewButton("btnNext", TIcon::Next, layPlayerControls);
    btnRecord = NewButton("btnRecord", TIcon::Record, layPlayerControls);
    auto *controls = new QHBoxLayout(layPlayerControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(0);
    for (QToolButton *button : {btnRewind, btnPlayPause, btnNext, btnRecord}) {
        button->setFixedSize(PlayerButtonWidth, BottomBarHeight);
        button->setIconSize(QSize(24, 24));
        controls->addWidget(button);
    }
    // Sets the playImage property, so later calls can tell which icon is showing.
    ShowPlayPauseImage(false);

    // Channel list.
    lvMain = new QListView(this);
    lvMain->setObjectName(QStringLiteral("lvMain"));
    // The model gets the logo source from the window's services, as does the logo in the bottom
    // bar.
    FChannelRows = new TChannelRowsModel(lvMain);
    FChannelRows->SetLogos(FServices.Logos);
    lvMain->setModel(FChannelRows);
    lvMain->setItemDelegate(new TChannelRowDelegate(lvMain));
    lvMain->setUniformItemSizes(true);
    lvMain->setFocusPolicy(Qt::NoFocus);
    lvMain->setSelectionMode(QAbstractItemView::SingleSelection);
    lvMain->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lvMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvMain->setMouseTracking(true);
    lvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);

    connect(btnUp, &QToolButton::clicked, this, [this] { ChannelUp(); });
    connect(btnDown, &QToolButton::clicked, this, [this] { ChannelDown(); });
    connect(btnLogo, &QToolButton::clicked, this, [this] { DoLogoClick(); });
    connect(btnRewind, &QToolButton::clicked, this, [this] { Jump(-JumpUnits); });
    connect(btnNext, &QToolButton::clicked, this, [this] { Jump(JumpUnits); });
    connect(btnPlayPause, &QToolButton::clicked, this, [this] { DoPlayPause(); });
    connect(btnRecord, &QToolButton::clicked, this, [this] { DoRecord(); });
    // Only a double click loads a channel; a single click just selects it.
    connect(lvMain, &QListView::doubleClicked, this, [this](const QModelIndex &AIndex) {
        DoChannelActivated(AIndex.row());
    });

    // Opacity and position animations, one per animated property.
    FTopOpacity = new QGraphicsOpacityEffect(layTop);
    layTop->setGraphicsEffect(FTopOpacity);
    FBottomOpacity = new QGraphicsOpacityEffect(layBottom);
    layBottom->setGraphicsEffect(FBottomOpacity);
    FEPGOpacity = new QGraphicsOpacityEffect(layEPG);
    FEPGOpacity->setOpacity(0);
    layEPG->setGraphicsEffect(FEPGOpacity);
    FVideoInfoOpacity = new QGraphicsOpacityEffect(layVideoInfo);
    FVideoInfoOpacity->setOpacity(0);
    layVideoInfo->setGraphicsEffect(FVideoInfoOpacity);
    FChannelsOpacity = new QGraphicsOpacityEffect(lvMain);
    FChannelsOpacity->setOpacity(0);
    lvMain->setGraphicsEffect(FChannelsOpacity);
    // BarsOffset and ChannelsX are animated on the window itself. Their setters store the value
    // and call Relayout, so each animation step moves the widgets.
    FBarsAnimation = NewAnimation(this, "BarsOffset", BarsAnimationMs, this);
    FTopFade = NewAnimation(FTopOpacity, "opacity", FadeMs, this);
    FBottomFade = NewAnimation(FBottomOpacity, "opacity", FadeMs, this);
    FEPGFade = NewAnimation(FEPGOpacity, "opacity", FadeMs, this);
    FVideoInfoFade = NewAnimation(FVideoInfoOpacity, "opacity", FadeMs, this);
    FChannelsSlide = NewAnimation(this, "ChannelsX", FadeMs, this);
    FChannelsFade = NewAnimation(FChannelsOpacity, "opacity", FadeMs, this);
}

void TfrmVideo::CreateOSDLayout()
{
    // Must follow CreateLayout, because it moves the four top-level panels into the virtual
    // layout. The player is not among them and stays a direct child of the window.
    FOSDLayout = new TVirtualLayout(this);
    FOSDLayout->setObjectName(QStringLiteral("FOSDLayout"));
    for (QWidget *child : {layVideo, layBottom, static_cast<QWidget *>(lvMain), layTop})
        child->setParent(FOSDLayout);
    FOSDLayout->setGeometry(rect());
}

void TfrmVideo::LoadBranding()
{
    QPixmap logo(QStringLiteral(":/pictures/logo.png"));
    // Without the resource the logo label stays empty.
    if (!logo.isNull())
        imgLumaroLogo->setPixmap(logo.scaled(76, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TfrmVideo::CreateSliders()
{
    FVolumeSlider = new TSimpleTrackBar(layVolumeSlider);
    FVolumeSlider->setObjectName(QStringLiteral("FVolumeSlider"));
    FVolumeSlider->SetSliderHeight(2);
    FVolumeSlider->SetAllowTrack(true);
    FVolumeSlider->SetBallRadius(5);
    FVolumeSlider->SetBackColor(SliderBackColor);
    FVolumeSlider->SetFillColor(SliderBackColor);
    FVolumeSlider->setFocusPolicy(Qt::NoFocus);
    FVolumeSlider->OnSeek = [this] { VolumeSliderSeek(); };
    // Starts at the saved volume; LoadChannel and LoadMedia pass the slider's value on to the
    // player.
    FVolumeSlider->SetPercentage(static_cast<float>(AppSettings().Volume()));
    auto *volume = new QHBoxLayout(layVolumeSlider);
    volume->setContentsMargins(4, 0, 10, 0);
    volume->setSpacing(0);
    volume->addWidget(imgSpeaker);
    volume->addSpacing(6);
    volume->addWidget(FVolumeSlider, 1);

    FPositionSlider = new TSimpleTrackBar(layPositionSlider);
    FPositionSlider->setObjectName(QStringLiteral("FPositionSlider"));
    FPositionSlider->SetSliderHeight(2);
    FPositionSlider->SetAllowTrack(true);
    FPositionSlider->SetBallRadius(8);
    FPositionSlider->SetBackColor(SliderBackColor);
    FPositionSlider->setFocusPolicy(Qt::NoFocus);
    FPositionSlider->OnSeek = [this] { PositionSliderSeek(); };
    auto *position = new QHBoxLayout(layPositionSlider);
    position->setContentsMargins(0, 0, 0, 0);
    position->setSpacing(8);
    position->addWidget(lblStart);
    position->addWidget(FPositionSlider, 1);
    position->addWidget(lblEnd);
    // Relayout shows it only while CanSeek holds.
    layPositionSlider->hide();
}

void TfrmVideo::UpdateTranslation()
{
    setWindowTitle(QStringLiteral("Lumaro Max"));
    lblPlayerMessage->setText(QStringLiteral(
        "Dieser Sender ist verschlüsselt und kann auf diesem Rechner nicht wiedergegeben werden: "
        "Es fehlt ein Widevine-Modul (libwidevinecdm.so), das den Schutz des Senders entschlüsselt.\n\n"
        "So erhalten Sie es: Installieren Sie Google Chrome oder die Widevine-Komponente von Chromium "
        "und starten Sie Lumaro Max neu. Liegt das Modul an einem anderen Ort, tragen Sie seinen Pfad "
        "in den Einstellungen unter [Player] als \"WidevinePath\" ein."));
    imgLumaroLogo->setToolTip(QStringLiteral("Lumaro Max"));
    layPositionSlider->setToolTip(QStringLiteral("An eine bestimmte Position springen"));
    FPositionSlider->setToolTip(layPositionSlider->toolTip());
    layVolumeSlider->setToolTip(QStringLiteral("Lautstärke verändern"));
    FVolumeSlider->setToolTip(layVolumeSlider->toolTip());
    btnRewind->setToolTip(QStringLiteral("15 Sekunden zurückspulen"));
    btnPlayPause->setToolTip(QStringLiteral("Wiedergabe Pausieren"));
    btnNext->setToolTip(QStringLiteral("15 Sekunden vorspulen"));
    btnRecord->setToolTip(QStringLiteral("Aktuelle Sendung aufzeichnen"));
    btnUp->setToolTip(QStringLiteral("Nächster Sender"));
    btnDown->setToolTip(QStringLiteral("Vorheriger Sender"));
    btnLogo->setToolTip(QStringLiteral("Senderliste"));
    // The accessible names copy the tooltips, so they must be set after them.
    for (QToolButton *button : {btnRewind, btnPlayPause, btnNext, btnRecord, btnUp, btnDown, btnLogo})
        button->setAccessibleName(button->toolTip());
    FVolumeSlider->setAccessibleName(QStringLiteral("Lautstärke"));
    FPositionSlider->setAccessibleName(QStringLiteral("Zeitleiste"));
    lvMain->setAccessibleName(QStringLiteral("Senderliste"));
    lblStart->setText(QStringLiteral("00:00"));
    lblEnd->setText(QStringLiteral("00:00"));
    imgLogoEmpty->setText(QStringLiteral("TV"));
}

void TfrmVideo::ApplyStayOnTop()
{
    const bool onTop = AppSettings().StayOnTop();
    // Nothing to do when the setting is unchanged. Changing window flags hides a visible window,
    // which then has to be shown again.
    if (onTop == bool(windowFlags() & Qt::WindowStaysOnTopHint))
        return;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible)
        show();
}

// ------------------------------------------------------------------ player

void TfrmVideo::CreatePlayer()
{
    // Idempotent: a player already present is kept, so the call on each load costs nothing.
    if (FMediaPlayer)
        return;
    FMediaPlayer = FServices.CreatePlayer(this);
    // A factory that returns nullptr yields the base player, which plays nothing, so the rest of
    // the window still has a player to talk to.
    if (!FMediaPlayer)
        FMediaPlayer = new TMediaPlayer(this);
    // Reparented whatever owner the factory used, then lowered beneath the overlay so the panels
    // stay above the picture.
    FMediaPlayer->setParent(this);
    FMediaPlayer->setObjectName(QString());
    FMediaPlayer->setFocusPolicy(Qt::NoFocus);
    FMediaPlayer->setGeometry(rect());
    FMediaPlayer->OnLoadError = [this](QObject *) { DoLoadError(); };
    FMediaPlayer->OnMediaChange = [this](QObject *, const QString &AUri) { DoMediaChange(AUri); };
    FMediaPlayer->OnKeySystemUnavailable = [this](QObject *, const QString &) { DoKeySystemUnavailable(); };
    FMediaPlayer->show();
    FMediaPlayer->lower();
}

void TfrmVideo::DoLoadError()
{
    // The box has no parent, so it outlives this window, which deletes itself on close; the box
    // deletes itself when dismissed.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Lumaro Max"),
                                QStringLiteral("Fehler beim Laden, bitte versuchen Sie es später erneut."),
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("msgLoadError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the window closes now, and a load error of an application
    // page arrives while a server worker waits for this thread.
    box->setModal(false);
    box->show();
    // Closing runs closeEvent, which stops the video and emits Closed.
    close();
}

void TfrmVideo::DoKeySystemUnavailable()
{
    lblPlayerMessage->show();
    lblPlayerMessage->raise();
    // Relayout sizes the message to the wrapped text's height and centres it.
    Relayout();
}

void TfrmVideo::HidePlayerMessage()
{
    if (lblPlayerMessage)
        lblPlayerMessage->hide();
}

QString TfrmVideo::PlayerMessage() const
{
    // Empty while the message is hidden, so the text alone tells a caller whether the message is
    // on screen.
    return lblPlayerMessage->isHidden() ? QString() : lblPlayerMessage->text();
}

void TfrmVideo::DoMediaChange(const QString &AUri)
{
    // If the page reports an address other than the one loaded, the window switches to media-file
    // mode. The heartbeat then shows the duration instead of the time-shift window.
    if (FMediaPlayer)
        FIsMediaFile = AUri != FMediaPlayer->Filename();
}

// ------------------------------------------------------------------ loading

TDateTime TfrmVideo::ClampStartTime(TDateTime AStartTime)
{
    // 0 stands for live and passes through unchanged. Example: at 20:00 a start of 17:30 becomes
    // 18:00, while 19:00 stays.
    if (AStartTime == 0)
        return 0;
    const TDateTime earliest = Now() - MaxTimeShift;
    return AStartTime < earliest ? earliest : AStartTime;
}

void TfrmVideo::LoadChannel(const TBaseChannel &AChannel, TDateTime AStartTime)
{
    // A copy: AChannel may be an entry of the channel list, which a load
    // elsewhere (the HbbTV look-up's event processing) must not pull away.
    TBaseChannel channel;
    channel.Assign(&AChannel);
    channel.SetPosition(AChannel.Position());
    show();
    QString hbbTVUrl;
    QString triplet;
    CreatePlayer();
    HidePlayerMessage();
    // FLock is held through the load. It is released before Relayout and the MprisChanged
    // emission, both of which lead to methods that take it again.
    QMutexLocker lock(&FLock);
    FCurrentChannelId = channel.ID();
    // A failed look-up clears both values, so the player never gets a partial address or a triplet
    // without one.
    if (FUseHbbTV && FServices.GetHbbTV && !FServices.GetHbbTV(channel.ID(), hbbTVUrl, triplet)) {
        hbbTVUrl.clear();
        triplet.clear();
    }
    FIsMediaFile = false;
    FMediaInfo.Clear();
    UpdateMiniEPG(&channel, true);
    const TDateTime now = Now();
    // A start in the future has nothing to replay yet: it is live.
    FStartTime = AStartTime > now ? 0 : AStartTime;
    // Time-shift needs both the channel's replay flag and the service's timeshift feature.
    // Otherwise the start time is dropped and the live address plays.
    const bool timeShift = channel.Replay() && FServices.Features().Contains(TFeature::timeshift);
    if (timeShift) {
        // A live request in time-shift starts at the running programme. Example: at 20:10, with a
        // programme that began at 19:30, the replay opens at 19:30. Without guide data it opens at
        // 19:10, one hour back.
        if (FStartTime == 0) {
            const TEPGItem current = EPGBuffer()->ItemAt(channel.ID(), now);
            FStartTime = current.IsValid() ? current.Time : now - OneHour;
        }
        FStartTime = ClampStartTime(FStartTime);
        FMediaPlayer->Load(channel.ReplayUrl(FStartTime), channel.LicenseUrl(), channel.Radio(), hbbTVUrl, triplet);
    } else {
        FStartTime = 0;
        FMediaPlayer->Load(channel.Url(), channel.LicenseUrl(), channel.Radio(), hbbTVUrl, triplet);
    }
    // The last channel is stored as its index in the channel list.
    AppSettings().SetLastChannel(ChannelList().IndexOf(channel.ID()));
    UpdateVideoInfo();
    FMediaPlayer->Play();
    // The volume is set after Play, from the slider, so the user's level survives a player that
    // starts at its own.
    FMediaPlayer->SetVolume(FVolumeSlider->Percentage());
    SetShowEPG(true);
    lock.unlock();
    Relayout();
    emit MprisChanged();
}

void TfrmVideo::LoadChannel(int AChannelNr)
{
    // Numbers outside the list are ignored, and the channel always starts live.
    if (AChannelNr < 0 || AChannelNr >= ChannelList().Count())
        return;
    LoadChannel(*ChannelList().Item(AChannelNr), 0);
}

void TfrmVideo::LoadChannel(const TEPGItem &AEPGItem)
{
    const int index = ChannelList().IndexOf(AEPGItem.ChannelID);
    if (index < 0)
        return;
    // A programme that has begun starts at its start time (time-shift where the channel allows
    // it); one still to come loads live.
    LoadChannel(*ChannelList().Item(index), AEPGItem.Time <= Now() ? AEPGItem.Time : 0);
}

void TfrmVideo::LoadMedia(const TMediaInfo &AMediaInfo)
{
    {
        QMutexLocker lock(&FLock);
        show();
        FMediaInfo = AMediaInfo;
        FCurrentChannelId = -1;
        FIsMediaFile = true;
        // Every media file gets a new player, unlike a channel, which reuses the existing one.
        delete FMediaPlayer;
        FMediaPlayer = nullptr;
        CreatePlayer();
        // A media file stays a media file whatever address the page reports.
        FMediaPlayer->OnMediaChange = nullptr;
        HidePlayerMessage();
        FMediaPlayer->Load(FMediaInfo.Url, QString(), false, QString(), QString());
        FStartTime = 0;
        FMediaPlayer->Play();
        // The fresh player starts at the page's volume; keep the user's.
        FMediaPlayer->SetVolume(FVolumeSlider->Percentage());
        // With no channel, the mini guide shows the media's title and time range; the logo is left
        // as it is.
        UpdateMiniEPG(nullptr, false);
        UpdateVideoInfo();
        SetShowEPG(true);
    }
    Relayout();
    emit MprisChanged();
}

void TfrmVideo::CloseVideo()
{
    {
        QMutexLocker lock(&FLock);
        FCurrentChannelId = -1;
    }
    layPositionSlider->hide();
    // Everything that the heartbeat and the Mpris state read is reset, so both report nothing
    // loaded.
    FStartTime = 0;
    FIsMediaFile = false;
    FMediaInfo.Clear();
    FNowItem = TEPGItem();
    UpdateVideoInfo();
    UpdateMiniEPG(nullptr, false);
    // Stop pauses the player; the player and the window stay, ready for the next load.
    if (FMediaPlayer)
        FMediaPlayer->Stop();
    HidePlayerMessage();
    ReleaseKeepAwake();
    emit MprisChanged();
}

void TfrmVideo::closeEvent(QCloseEvent *AEvent)
{
    // The volume is saved and the last channel set to -1 only while a channel is on.
    if (CurrentChannelId() != -1) {
        AppSettings().SetVolume(FVolumeSlider->Percentage());
        AppSettings().SetLastChannel(-1);
    }
    CloseVideo();
    emit Closed(this);
    AEvent->accept();
}

int64_t TfrmVideo::CurrentChannelId() const
{
    QMutexLocker lock(&FLock);
    return FCurrentChannelId;
}

// ------------------------------------------------------------------ capabilities

int64_t TfrmVideo::GetWindowLength() const
{
    // The length of the time-shift window from FStartTime to now, rounded to whole seconds and
    // converted to player units. Example: a start one hour back gives 3600 times
    // MediaUnitsPerSecond.
    return std::llround((Now() - FStartTime) * 86400.0) * MediaUnitsPerSecond;
}

bool TfrmVideo::CanPause() const
{
    // No pausing in a window of NarrowWidth or less. A media file can pause once it has an
    // address; a channel can only while it is in the list and the service offers time-shift.
    if (!FMediaPlayer || width() <= NarrowWidth)
        return false;
    QMutexLocker lock(&FLock);
    if (FCurrentChannelId == -1)
        return !FMediaPlayer->Filename().isEmpty();
    return ChannelList().IndexOf(FCurrentChannelId) >= 0 && FServices.Features().Contains(TFeature::timeshift);
}

bool TfrmVideo::CanSeek() const
{
    // Seeking requires pausing. A media file may then always seek; a channel only when it has
    // replay.
    if (!CanPause())
        return false;
    QMutexLocker lock(&FLock);
    if (FCurrentChannelId == -1)
        return true;
    const int index = ChannelList().IndexOf(FCurrentChannelId);
    return index >= 0 && ChannelList().Item(index)->Replay();
}

// ------------------------------------------------------------------ keys and buttons

QString TfrmVideo::KeyName(int AKey)
{
    // Maps keys to HbbTV remote key names. H, J, K and L stand in for the transport keys, and F5
    // to F8 for the colour keys. Any other key gives an empty name.
    switch (AKey) {
    case Qt::Key_Backspace: return QStringLiteral("VK_BACK");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("VK_ENTER");
    case Qt::Key_Left: return QStringLiteral("VK_LEFT");
    case Qt::Key_Up: return QStringLiteral("VK_UP");
    case Qt::Key_Right: return QStringLiteral("VK_RIGHT");
    case Qt::Key_Down: return QStringLiteral("VK_DOWN");
    case Qt::Key_H: return QStringLiteral("VK_REWIND");
    case Qt::Key_J: return QStringLiteral("VK_PLAY");
    case Qt::Key_K: return QStringLiteral("VK_PAUSE");
    case Qt::Key_L: return QStringLiteral("VK_STOP");
    case Qt::Key_F5: return QStringLiteral("VK_RED");
    case Qt::Key_F6: return QStringLiteral("VK_YELLOW");
    case Qt::Key_F7: return QStringLiteral("VK_BLUE");
    case Qt::Key_F8: return QStringLiteral("VK_GREEN");
    // The key left of "1": a grave accent on US layouts, a circumflex on German ones.
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiCircum:
    case Qt::Key_Dead_Circumflex: return QStringLiteral("VK_FAST_FWD");
    default: return QString();
    }
}

void TfrmVideo::HandleKey(int AKey, const QString &AText)
{
    // Escape is never passed to the player, even outside full screen.
    if (AKey == Qt::Key_Escape) {
        // Escape is the one way out of full screen every desktop player offers.
        if (GetFullscreen())
            SetFullscreen(false);
        return;
    }
    QString name = KeyName(AKey);
    // A named key hides the bars before it goes to the player.
    if (!name.isEmpty()) {
        SetShowUI(false);
    } else if (AText.size() == 1) {
        // Otherwise, a single character: + and - change channel and F toggles full screen, and
        // none of these is forwarded. A digit becomes VK_0 to VK_9 and is forwarded.
        const QChar c = AText.at(0);
        if (c == QLatin1Char('+'))
            ChannelUp();
        else if (c == QLatin1Char('-'))
            ChannelDown();
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            name = QStringLiteral("VK_") + c;
        else if (c == QLatin1Char('F') || c == QLatin1Char('f'))
            SetFullscreen(!GetFullscreen());
    }
    if (FMediaPlayer && !name.isEmpty())
        DoButtonClick(name);
}

void TfrmVideo::DoButtonClick(const QString &AButton)
{
    // Remote steps go to the player as they are; the page keeps its volume
    // when asked for one outside 0 to 1, and the heartbeat reads it back.
    if (AButton == QLatin1String("VK_VOLUP")) {
        if (FMediaPlayer)
            FMediaPlayer->SetVolume(FMediaPlayer->Volume() + VolumeStep);
    } else if (AButton == QLatin1String("VK_VOLDOWN")) {
        if (FMediaPlayer)
            FMediaPlayer->SetVolume(FMediaPlayer->Volume() - VolumeStep);
    } else if (AButton == QLatin1String("VK_CHNEXT")) {
        // The window handles the channel keys itself; every other non-empty name goes to the page
        // unchanged.
        ChannelUp();
    } else if (AButton == QLatin1String("VK_CHPREV")) {
        ChannelDown();
    } else if (FMediaPlayer && !AButton.isEmpty()) {
        FMediaPlayer->PerformKeyPress(AButton);
    }
}

void TfrmVideo::SetVolume(double AValue)
{
    // The menu's steps of 0.3 would otherwise stop short of the ends: the
    // page refuses a volume outside 0 to 1 as a whole.
    if (FMediaPlayer)
        FMediaPlayer->SetVolume(std::clamp(AValue, 0.0, 1.0));
    emit MprisChanged();
}

double TfrmVideo::GetVolume() const
{
    return FMediaPlayer ? FMediaPlayer->Volume() : 0.0;
}

void TfrmVideo::ChannelUp()
{
    int target;
    {
        QMutexLocker lock(&FLock);
        const int position = ChannelList().IndexOf(FCurrentChannelId);
        // With no channel, or one no longer in the list, it starts at the first. From the last one
        // the target equals Count, and nothing loads.
        target = position < 0 ? 0 : position + 1;
    }
    // FLock is released first, because LoadChannel takes it itself.
    if (target < ChannelList().Count())
        LoadChannel(*ChannelList().Item(target), 0);
}

void TfrmVideo::ChannelDown()
{
    int target;
    {
        QMutexLocker lock(&FLock);
        const int position = ChannelList().IndexOf(FCurrentChannelId);
        // On the first channel there is nothing below; with no channel it goes to the first.
        if (position == 0)
            return;
        target = position < 0 ? 0 : position - 1;
    }
    if (target < ChannelList().Count())
        LoadChannel(*ChannelList().Item(target), 0);
}

void TfrmVideo::Jump(int64_t AUnits)
{
    if (FMediaPlayer)
        FMediaPlayer->SetCurrentTime(FMediaPlayer->CurrentTime() + AUnits);
}

void TfrmVideo::DoPlayPause()
{
    if (!FMediaPlayer)
        return;
    // Stop pauses, so the toggle is between playing and paused.
    if (FMediaPlayer->State() == TMediaState::Playing)
        FMediaPlayer->Stop();
    else
        FMediaPlayer->Play();
    emit MprisChanged();
}

void TfrmVideo::DoRecord()
{
    QMutexLocker lock(&FLock);
    if (FCurrentChannelId == -1)
        return;
    // Records the programme running now. Without guide data the recording starts now under a
    // placeholder title, and a programme without a title uses its event text.
    const TEPGItem current = EPGBuffer()->ItemAt(FCurrentChannelId, Now());
    TDateTime start = Now();
    QString title = QStringLiteral("Keine Programminformation");
    if (current.IsValid()) {
        start = current.Time;
        title = current.Title.isEmpty() ? current.Event : current.Title;
    }
    const int64_t id = FCurrentChannelId;
    // The id was copied while FLock was held, and the service is called after it is released.
    lock.unlock();
    if (FServices.AddRecording)
        FServices.AddRecording(id, start);
    const QString text = QStringLiteral("\"%1\" wird aufgezeichnet").arg(title);
    // A listener on Notification takes the message; without one, the window shows it as a toast.
    if (isSignalConnected(QMetaMethod::fromSignal(&TfrmVideo::Notification)))
        emit Notification(text);
    else
        ShowToast(text, 18, TToastPosition::Lower, ToastBackColor, ToastTextColor);
}

void TfrmVideo::DoLogoClick()
{
    // While the bars are faded out and the list is closed, the invisible button does nothing.
    if (!FShowChannels && !FShowUI)
        return;
    {
        QMutexLocker lock(&FLock);
        // Before the toggle, the current channel's row is selected and scrolled to the middle, so
        // the list opens on it.
        const int row = FChannelRows->RowOf(FCurrentChannelId);
        if (row >= 0) {
            const QModelIndex index = FChannelRows->index(row);
            lvMain->scrollTo(index, QAbstractItemView::PositionAtCenter);
            lvMain->setCurrentIndex(index);
        }
    }
    SetShowChannels(!FShowChannels);
}

void TfrmVideo::DoChannelActivated(int ARow)
{
    // The list closes in any case. A row without an id, or whose channel has left the list, loads
    // nothing.
    const int64_t id = FChannelRows->IdAt(ARow);
    SetShowChannels(false);
    const int index = ChannelList().IndexOf(id);
    if (id != -1 && index >= 0)
        LoadChannel(*ChannelList().Item(index), 0);
}

void TfrmVideo::SetChannelIds(const std::vector<int64_t> &AIds)
{
    FChannelRows->SetIds(AIds);
}

std::vector<int64_t> TfrmVideo::ChannelIds() const
{
    return FChannelRows->Ids();
}

void TfrmVideo::FillChannelList()
{
    std::vector<int64_t> ids;
    ids.reserve(static_cast<size_t>(ChannelList().Count()));
    for (int i = 0; i < ChannelList().Count(); ++i)
        ids.push_back(ChannelList().Item(i)->ID());
    SetChannelIds(ids);
}

// ------------------------------------------------------------------ sliders and mouse

void TfrmVideo::VolumeSliderSeek()
{
    if (FMediaPlayer)
        FMediaPlayer->SetVolume(FVolumeSlider->Percentage());
}

void TfrmVideo::PositionSliderSeek()
{
    if (!FMediaPlayer)
        return;
    const double percentage = FPositionSlider->Percentage();
    // A media file maps the slider onto its duration: 0.25 of 40 minutes seeks to 10 minutes. A
    // channel maps it onto the time-shift window: 0.5 of a one-hour window goes to 30 minutes
    // after the window's start.
    if (FIsMediaFile)
        FMediaPlayer->SetCurrentTime(std::llround(percentage * static_cast<double>(FMediaPlayer->Duration())));
    else
        FMediaPlayer->SetCurrentTime(std::llround(static_cast<double>(GetWindowLength()) * percentage));
}

void TfrmVideo::wheelEvent(QWheelEvent *AEvent)
{
    // Over the open channel list the wheel scrolls the list.
    if (FShowChannels) {
        QWidget::wheelEvent(AEvent);
        return;
    }
    // One wheel notch of 120 changes the volume by 120 / 2000 = 0.06, and the player gets the
    // slider's value.
    FVolumeSlider->SetPercentage(FVolumeSlider->Percentage() + static_cast<float>(AEvent->angleDelta().y()) / 2000.0f);
    if (FMediaPlayer)
        FMediaPlayer->SetVolume(FVolumeSlider->Percentage());
    AEvent->accept();
}

bool TfrmVideo::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Keys reach the window whichever of its widgets has the focus (the web
    // view takes it when the page loads); none of them reacts to keys itself.
    if (AEvent->type() == QEvent::KeyPress && AWatched->isWidgetType() &&
        static_cast<QWidget *>(AWatched)->window() == this) {
        // Reached only for widgets of this window; keys of other windows, such as a message box,
        // pass on untouched. These are consumed here.
        auto *key = static_cast<QKeyEvent *>(AEvent);
        HandleKey(key->key(), key->text());
        return true;
    }
    if (AWatched == layVideo) {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
            // A click on the picture activates the window, closes the channel list and brings the
            // bars back. Moving the mouse brings them back too and restarts their timeout.
            activateWindow();
            SetShowChannels(false);
            SetShowUI(true);
            break;
        case QEvent::MouseMove:
            SetShowUI(true);
            break;
        case QEvent::MouseButtonDblClick:
            SetFullscreen(!GetFullscreen());
            // Consumed, so the double click goes no further.
            return true;
        default:
            break;
        }
    } else if (AWatched == layTop && AEvent->type() == QEvent::MouseButtonPress) {
        // Dragging the top bar with the left button moves the window through the window system.
        if (static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemMove();
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TfrmVideo::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // Activated is emitted only when the window becomes active, not when it loses that.
    if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
        emit Activated(this);
}

// ------------------------------------------------------------------ full screen

void TfrmVideo::SetFullscreen(bool AValue)
{
    if (AValue == GetFullscreen())
        return;
    // Qt keeps child widgets (the web view, the overlay) across the change of
    // the top-level window's state; no native window is re-created.
    if (AValue)
        showFullScreen();
    else
        showNormal();
    Relayout();
}

bool TfrmVideo::GetFullscreen() const
{
    return windowState() & Qt::WindowFullScreen;
}

// ------------------------------------------------------------------ heartbeat

void TfrmVideo::DoHeartbeat()
{
    // Runs every HeartbeatMs; the MprisChanged after each tick keeps the media controls' position
    // current.
    Heartbeat();
    emit MprisChanged();
}

void TfrmVideo::Heartbeat()
{
    if (!FMediaPlayer)
        return;
    const int64_t tick = static_cast<int64_t>(TickCount());
    // A timeout below 0 counts as expired. The bars stay while the channel list is open.
    if (FEPGTimeOut < 0 || tick > FEPGTimeOut)
        SetShowEPG(false);
    if ((FOSDTimeOut < 0 || tick > FOSDTimeOut) && !FShowChannels)
        SetShowUI(false);
    const TMediaState state = FMediaPlayer->State();
    // The keep-awake request follows playback: on while playing, off when paused or unavailable.
    FKeepAwake.SetActive(state == TMediaState::Playing);
    // Re-clamped on every tick, so the window never reaches back more than two hours and its start
    // moves on with the clock.
    FStartTime = ClampStartTime(FStartTime);
    // The slider follows the player, so a volume set by keys or by the page shows, except while
    // the user drags it.
    if (!FVolumeSlider->IsSeeking() && state != TMediaState::Unavailable)
        FVolumeSlider->SetPercentage(static_cast<float>(FMediaPlayer->Volume()));

    const TDateTime now = Now();
    lblToday->setText(VideoOSD::DateTimeText(now));
    // Reset on every tick; the branches below write the real times where there are any.
    lblStart->setText(QStringLiteral("00:00"));
    lblEnd->setText(QStringLiteral("00:00"));
    // The play icon shows while paused, which is the player's Stopped state.
    ShowPlayPauseImage(state == TMediaState::Stopped);
    const int64_t position = FMediaPlayer->CurrentTime();

    if (FIsMediaFile) {
        // For a media file the end label shows the duration, replaced by clock times when the
        // media has a start time.
        const int64_t duration = FMediaPlayer->Duration();
        lblEnd->setText(VideoOSD::DurationText(duration));
        const bool available = state != TMediaState::Unavailable;
        btnRewind->setVisible(available);
        btnNext->setVisible(available);
        btnPlayPause->setVisible(available);
        btnRecord->hide();
        // A duration of 0 disables the slider, which also keeps the division below from dividing
        // by zero.
        FPositionSlider->setEnabled(available && duration > 0);
        if (FPositionSlider->isEnabled() && !FPositionSlider->IsSeeking())
            FPositionSlider->SetPercentage(static_cast<float>(static_cast<double>(position) / static_cast<double>(duration)));
        lblChannel->clear();
        lblEPGChannel->setText(QStringLiteral("Mediathekinhalt"));
        lblEPGNow->setText(FMediaInfo.Title);
        lblEPGNext->clear();
        if (FMediaInfo.Time != 0) {
            lblStart->setText(VideoOSD::TimeText(FMediaInfo.Time));
            lblEnd->setText(VideoOSD::TimeText(FMediaInfo.Time + FMediaInfo.Duration));
        }
        lblNowTitle->setText(FMediaInfo.Title);
        lblTime->setText(VideoOSD::TimeRangeText(FMediaInfo.Time, FMediaInfo.Time + FMediaInfo.Duration));
        // A media file has no programme, so the Mpris state finds no title in FNowItem.
        FNowItem = TEPGItem();
        return;
    }

    if (FStartTime != 0) {
        lblStart->setText(VideoOSD::TimeText(FStartTime));
        lblEnd->setText(VideoOSD::TimeText(now));
    }
    // Rewind and forward need a time-shift window; live channels hide them.
    const bool seekable = FStartTime != 0 && CanSeek();
    btnRewind->setVisible(seekable);
    btnNext->setVisible(seekable);
    btnPlayPause->setVisible(state != TMediaState::Unavailable && CanPause());
    FPositionSlider->setEnabled(state != TMediaState::Unavailable && FStartTime != 0);
    if (FPositionSlider->isEnabled() && !FPositionSlider->IsSeeking()) {
        const int64_t window = GetWindowLength();
        // A fraction of the window: 900 seconds into a 3600-second window puts the ball at 0.25.
        // An empty window shows it at the end.
        FPositionSlider->SetPercentage(window < 1 ? 1.0f
                                                  : static_cast<float>(static_cast<double>(position) /
                                                                       static_cast<double>(window)));
    }

    QString name;
    TEPGItem current;
    TEPGItem next;
    {
        QMutexLocker lock(&FLock);
        // The channel name, number and guide items are read under FLock; the labels are set after
        // it is released.
        const int index = FCurrentChannelId == -1 ? -1 : ChannelList().IndexOf(FCurrentChannelId);
        if (index >= 0) {
            const TBaseChannel *channel = ChannelList().Item(index);
            name = channel->Name();
            // In time-shift the programme on screen is the one at the window
            // start plus the position, not the one running now.
            const TDateTime moment =
                FStartTime != 0 ? FStartTime + static_cast<double>(position) / MediaUnitsPerSecond * OneSecond : now;
            // Example: a window start of 18:00 and a position of 20 minutes give the programme
            // running at 18:20.
            current = EPGBuffer()->ItemAt(FCurrentChannelId, moment);
            next = EPGBuffer()->ItemAfter(FCurrentChannelId, moment);
            // The number shown is the list index plus one.
            lblChannel->setText(QString::number(index + 1));
            UpdateMiniEPG(channel, false);
        } else {
            lblChannel->clear();
            UpdateMiniEPG(nullptr, false);
        }
    }
    FNowItem = current;
    lblEPGChannel->setText(name);
    if (current.IsValid()) {
        lblEPGChannel->setText(name + QLatin1Char(' ') + VideoOSD::TimeRangeText(current.Time, current.EndTime()));
        lblEPGNow->setText(current.Title);
    } else {
        lblEPGNow->clear();
    }
    if (next.IsValid())
        lblEPGNext->setText(QStringLiteral("Es folgt: ") + VideoOSD::TimeRangeText(next.Time, next.EndTime()) +
                            QStringLiteral(" - ") + next.Title);
    else
        lblEPGNext->clear();
    // Record is offered only for a programme the guide marks as recordable.
    btnRecord->setVisible(current.IsValid() && current.CanRecord());
}

void TfrmVideo::ReleaseKeepAwake()
{
    FKeepAwake.SetActive(false);
}

void TfrmVideo::ShowPlayPauseImage(bool APlay)
{
    // The icon is redrawn only when it changes; the first call finds no property and always draws.
    if (btnPlayPause->property("playImage").isValid() && btnPlayPause->property("playImage").toBool() == APlay)
        return;
    btnPlayPause->setProperty("playImage", APlay);
    btnPlayPause->setIcon(MakeIcon(APlay ? TIcon::Play : TIcon::Pause));
}

// ------------------------------------------------------------------ mini guide and format info

void TfrmVideo::UpdateMiniEPG(const TBaseChannel *AChannel, bool ALoadLogo)
{
    // Without a channel the mini guide shows the media's title and times, and with ALoadLogo the
    // placeholder replaces the logo.
    if (!AChannel) {
        lblNowTitle->setText(FMediaInfo.Title);
        lblTime->setText(VideoOSD::TimeRangeText(FMediaInfo.Time, FMediaInfo.Time + FMediaInfo.Duration));
        if (ALoadLogo)
            SetChannelLogo(QImage());
        return;
    }
    const TEPGItem current = EPGBuffer()->ItemAt(AChannel->ID(), Now());
    if (current.IsValid()) {
        lblNowTitle->setText(current.Title);
        lblTime->setText(VideoOSD::TimeRangeText(current.Time, current.EndTime()));
    } else {
        // No guide data: a fixed text and a whole-day range.
        lblNowTitle->setText(QStringLiteral("Keine Programminformationen verfügbar"));
        lblTime->setText(QStringLiteral("00:00 - 23:59"));
    }
    if (!ALoadLogo)
        return;
    // Each logo load gets a new number, and only the callback carrying the latest one may set the
    // picture.
    const int request = ++FLogoRequest;
    // The placeholder shows until the new picture arrives, and stays when there is no source.
    SetChannelLogo(QImage());
    const TLogoArchive *logos = FServices.Logos ? FServices.Logos() : nullptr;
    const QString source = ChooseLogoSource(AChannel->Logo(), AChannel->LogoOnline(), logos);
    if (source.isEmpty())
        return;
    // The window may be gone by the time the picture arrives; the QPointer turns null then.
    QPointer<TfrmVideo> self(this);
    RequestStream(
        source, logos,
        [self, request](QIODevice *AStream, QObject *) {
            // A picture for an earlier channel arriving late is dropped.
            if (!self || !AStream || request != self->FLogoRequest)
                return;
            QImage image;
            // Data that is not an image leaves the placeholder.
            if (image.loadFromData(AStream->readAll()))
                self->SetChannelLogo(image);
        },
        this);
}

void TfrmVideo::SetChannelLogo(const QImage &AImage)
{
    // A null or empty image shows the placeholder.
    const bool has = !AImage.isNull() && AImage.width() > 0 && AImage.height() > 0;
    if (has) {
        // Drawn on a transparent canvas the size of the button (50 by 50 before the button has a
        // size) and fitted by FitRect into the canvas less 4 pixels on each side.
        const QSize size = btnLogo->size().isEmpty() ? QSize(50, 50) : btnLogo->size();
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QRect target(QPoint(0, 0), AImage.size());
        FitRect(target, QRect(QPoint(4, 4), size - QSize(8, 8)));
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, AImage);
        painter.end();
        imgLogo->setPixmap(QPixmap::fromImage(canvas));
        imgLogo->setGeometry(QRect(QPoint(0, 0), size));
    }
    imgLogo->setVisible(has);
    imgLogoEmpty->setVisible(!has);
}

void TfrmVideo::UpdateVideoInfo(const QString &ABandwidth, const QString &ACodecs, const QString &AResolution)
{
    // With no player, or nothing loaded, both lines are empty.
    if (!FMediaPlayer || FMediaPlayer->Filename().isEmpty()) {
        lblVideo->clear();
        lblAudio->clear();
        return;
    }
    const VideoOSD::TFormatInfo info = VideoOSD::FormatInfo(ABandwidth, ACodecs, AResolution, QLocale());
    lblVideo->setText(info.Video);
    lblAudio->setText(info.Audio);
}

// ------------------------------------------------------------------ showing and hiding

namespace {

void Animate(QPropertyAnimation *AAnimation, const QVariant &AEnd, bool AAnimated)
{
    // Stops any running animation first, so a reversal halfway starts from where it stopped. On a
    // hidden window the end value is set at once.
    AAnimation->stop();
    if (!AAnimated) {
        AAnimation->targetObject()->setProperty(AAnimation->propertyName().constData(), AEnd);
        return;
    }
    AAnimation->setStartValue(AAnimation->targetObject()->property(AAnimation->propertyName().constData()));
    AAnimation->setEndValue(AEnd);
    AAnimation->start();
}

} // namespace

void TfrmVideo::SetShowUI(bool AValue)
{
    // The animations start only on a change, but each call with true moves the hide timeout on by
    // BarsTimeoutMs.
    if (AValue != FShowUI) {
        FShowUI = AValue;
        const bool animated = isVisible();
        Animate(FBarsAnimation, AValue ? 0.0 : 1.0, animated);
        Animate(FTopFade, AValue ? 1.0 : 0.0, animated);
        Animate(FBottomFade, AValue ? 1.0 : 0.0, animated);
        // Hiding the bars closes the channel list too.
        if (!AValue)
            SetShowChannels(false);
    }
    if (AValue)
        FOSDTimeOut = static_cast<int64_t>(TickCount()) + BarsTimeoutMs;
}

void TfrmVideo::SetShowEPG(bool AValue)
{
    // Unlike the bars, the banner fades every time this is called, and showing it restarts its
    // timeout.
    FShowEPG = AValue;
    Animate(FEPGFade, AValue ? 1.0 : 0.0, isVisible());
    if (AValue)
        FEPGTimeOut = static_cast<int64_t>(TickCount()) + BannerTimeoutMs;
}

void TfrmVideo::SetShowVideoInfo(bool AValue)
{
    FShowVideoInfo = AValue;
    Animate(FVideoInfoFade, AValue ? 1.0 : 0.0, isVisible());
}

void TfrmVideo::SetShowChannels(bool AValue)
{
    // The list is laid out before it starts to slide. When opening, it is shown at once; when
    // closing, it stays visible until SetChannelsX sees it fully out of sight.
    Relayout();
    FShowChannels = AValue;
    if (AValue)
        lvMain->show();
    const bool animated = isVisible();
    Animate(FChannelsSlide, AValue ? 0.0 : static_cast<double>(-ChannelListWidth), animated);
    Animate(FChannelsFade, AValue ? ChannelListOpacity : 0.0, animated);
}

void TfrmVideo::SetBarsOffset(qreal AValue)
{
    FBarsOffset = AValue;
    Relayout();
}

void TfrmVideo::SetChannelsX(qreal AValue)
{
    FChannelsX = AValue;
    // Out of sight it takes no clicks.
    lvMain->setVisible(FShowChannels || AValue > -ChannelListWidth);
    Relayout();
}

// ------------------------------------------------------------------ layout and resize

void TfrmVideo::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    // Only the first show resets the overlay: banner and format box hidden, bars shown.
    // LoadChannel and LoadMedia show the window before they show the banner, so this reset never
    // hides the first banner.
    if (FFirstShow) {
        FFirstShow = false;
        SetShowEPG(false);
        SetShowUI(true);
        SetShowVideoInfo(false);
        Relayout();
    }
}

void TfrmVideo::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // FResizing is set while DoResizeTimer resizes, so its own resize does not restart the
    // debounce.
    if (!FResizing)
        tmrResize->start();
    Relayout();
}

void TfrmVideo::Relayout()
{
    // Returns while FOSDLayout is not yet made, since resize events can arrive before it exists.
    if (!FOSDLayout)
        return;
    const int w = width();
    const int h = height();
    FOSDLayout->setGeometry(0, 0, w, h);
    if (FMediaPlayer)
        FMediaPlayer->setGeometry(0, 0, w, h);
    layVideo->setGeometry(0, 0, w, h);
    FOSDRectangle->setGeometry(0, 0, w, h);
    // The position slider shows only while CanSeek holds. Relayout runs on every load, resize and
    // animation step, so the slider keeps up.
    layPositionSlider->setVisible(CanSeek());
    layEPG->setGeometry(BannerSideMargin, h - BannerHeight - BannerBottomGap, std::max(0, w - 2 * BannerSideMargin),
                        BannerHeight);
    layVideoInfo->setGeometry(w - VideoInfoWidth - 20, TopBarHeight + 20, VideoInfoWidth, VideoInfoHeight);
    // At most 640 pixels wide, 20 pixels in from each side and centred; its height follows the
    // wrapped text.
    const int messageWidth = std::min(std::max(0, w - 40), PlayerMessageWidth);
    const int messageHeight = lblPlayerMessage->heightForWidth(messageWidth);
    lblPlayerMessage->setGeometry((w - messageWidth) / 2, std::max(0, (h - messageHeight) / 2), messageWidth,
                                  std::max(messageHeight, 0));

    // A BarsOffset of 0 shows the bars. At 1 the top bar sits fully above the window and the
    // bottom bar fully below it, and values in between slide them.
    const int topY = static_cast<int>(std::lround(-FBarsOffset * TopBarHeight));
    layTop->setGeometry(0, topY, w, TopBarHeight);
    imgLumaroLogo->setGeometry(65, 8, 76, 24);
    layPositionSlider->setGeometry((w - PositionSliderWidth) / 2, 0, PositionSliderWidth, TopBarHeight);
    layVolumeSlider->setGeometry(w - VolumeSliderWidth - 10, 0, VolumeSliderWidth, TopBarHeight);

    const int bottomY = h - BottomBarHeight + static_cast<int>(std::lround(FBarsOffset * BottomBarHeight));
    layBottom->setGeometry(0, bottomY, w, BottomBarHeight);
    // The four transport buttons are centred. Example at 800 pixels: they start at (800 - 192) / 2
    // = 304, leaving the mini guide 304 - 94 = 210. Since that exceeds 100, it is shown, 202 wide.
    const int playerX = (w - 4 * PlayerButtonWidth) / 2;
    layControls->setGeometry(0, 0, EPGSmallLeft, BottomBarHeight);
    btnUp->setGeometry(6, 3, 24, 22);
    btnDown->setGeometry(6, 25, 24, 22);
    btnLogo->setGeometry(36, 0, 50, 50);
    imgLogoEmpty->setGeometry(0, 0, 50, 50);
    layPlayerControls->setGeometry(playerX, 0, 4 * PlayerButtonWidth, BottomBarHeight);
    const int smallWidth = playerX - EPGSmallLeft;
    layEPGSmall->setGeometry(EPGSmallLeft, 0, std::max(0, smallWidth - 8), BottomBarHeight);
    layEPGSmall->setVisible(smallWidth > EPGSmallMinWidth);

    // A ChannelsX of 0 shows the list at the left edge, and -ChannelListWidth puts it just out of
    // sight.
    lvMain->setGeometry(static_cast<int>(std::lround(FChannelsX)), TopBarHeight, ChannelListWidth,
                        std::max(0, h - TopBarHeight - BottomBarHeight));
}

void TfrmVideo::DoResizeTimer()
{
    tmrResize->stop();
    // Keeps a 16:9 picture in a normal window: a width of 1280 gets a height of 720, never below
    // the minimum height.
    if (GetFullscreen() || isMaximized() || width() <= 0 || height() <= 0)
        return;
    FResizing = true;
    const int clientHeight = static_cast<int>(std::lround(width() * 9.0 / 16.0));
    if (clientHeight != height())
        resize(width(), std::max(minimumHeight(), clientHeight));
    if (QScreen *screen = this->screen()) {
        const QRect work = screen->availableGeometry();
        const QRect frame = frameGeometry();
        // A window whose frame runs off the bottom of the work area moves up. Example: a work-area
        // bottom of 1079 and a frame height of 800 give y = 1079 - 800 + 1 = 280.
        if (frame.bottom() > work.bottom()) {
            // move() places the frame, so the frame's own height is what must fit.
            move(frame.x(), std::max(work.top(), work.bottom() - frame.height() + 1));
        }
    }
    FResizing = false;
}

// ------------------------------------------------------------------ media controls

namespace {

// The logo as the desktop's media controls can fetch it: a web address, or a
// file of the machine; archive entries and bare names have no address.
QString MprisArtUrl(const QString &ALogo, const QString &ALogoOnline)
{
    // The online logo is tried before the local one. A web address needs http or https and a host.
    // A file URL or an absolute path must name an existing file, and such a path is returned as a
    // file URL.
    for (const QString &candidate : {ALogoOnline, ALogo}) {
        const QUrl url(candidate);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
            !url.host().isEmpty())
            return candidate;
        if (scheme == QLatin1String("file") && QFileInfo(url.toLocalFile()).isFile())
            return candidate;
        if (QDir::isAbsolutePath(candidate) && QFileInfo(candidate).isFile())
            return QUrl::fromLocalFile(candidate).toString();
    }
    return QString();
}

int64_t UnitsToMicroseconds(int64_t AUnits)
{
    // Integer division by the units per microsecond; negative inputs give 0.
    return std::max<int64_t>(0, AUnits / (MediaUnitsPerSecond / 1000000));
}

} // namespace

TMprisState TfrmVideo::MprisState()
{
    TMprisState state;
    const int64_t channelId = CurrentChannelId();
    // Loaded means a player with a media file or a channel. Otherwise only the volume is reported,
    // with status Stopped and every Can flag false.
    const bool loaded = FMediaPlayer && (FIsMediaFile || channelId != -1);
    state.Volume = GetVolume();
    if (!loaded)
        return state;
    // The player's Stopped means paused, so it reports Paused; Unavailable maps to MPRIS's
    // Stopped.
    switch (FMediaPlayer->State()) {
    case TMediaState::Playing:
        state.Status = TMprisState::TStatus::Playing;
        break;
    case TMediaState::Stopped:
        state.Status = TMprisState::TStatus::Paused;
        break;
    case TMediaState::Unavailable:
        state.Status = TMprisState::TStatus::Stopped;
        break;
    }
    state.CanPlay = true;
    state.CanPause = CanPause();
    const int64_t position = FMediaPlayer->CurrentTime();
    if (FIsMediaFile) {
        // The prefixes keep a media address and a channel id from ever giving the same TrackKey.
        state.TrackKey = QStringLiteral("media:") + FMediaInfo.Url;
        state.Title = FMediaInfo.Title;
        // A media file can be sought over its whole length.
        state.LengthUs = UnitsToMicroseconds(FMediaPlayer->Duration());
        state.SeekRangeUs = state.LengthUs;
    } else {
        QMutexLocker lock(&FLock);
        const int index = ChannelList().IndexOf(channelId);
        state.TrackKey = QStringLiteral("channel:%1").arg(channelId);
        if (index >= 0) {
            const TBaseChannel *channel = ChannelList().Item(index);
            state.ChannelName = channel->Name();
            state.ArtUrl = MprisArtUrl(channel->Logo(), channel->LogoOnline());
            // Next and previous follow the list order and stop at its ends.
            state.CanGoNext = index + 1 < ChannelList().Count();
            state.CanGoPrevious = index > 0;
        }
        // The heartbeat finds the programme; until it ran for a new channel
        // the one it found belongs to the previous channel.
        if (FNowItem.IsValid() && FNowItem.ChannelID == channelId)
            state.Title = FNowItem.Title.isEmpty() ? FNowItem.Event : FNowItem.Title;
        // Only the time-shift window can be sought; live has no range.
        if (FStartTime != 0)
            state.SeekRangeUs = UnitsToMicroseconds(GetWindowLength());
    }
    // A seek range of 0, as on a live channel, turns seeking off whatever CanSeek says, and the
    // position is then 0. Otherwise the position is capped at the range.
    state.CanSeek = CanSeek() && state.SeekRangeUs > 0;
    state.PositionUs = state.SeekRangeUs > 0 ? std::min(UnitsToMicroseconds(position), state.SeekRangeUs) : 0;
    return state;
}

void TfrmVideo::MprisRaise()
{
    // A minimised window is restored first, then raised and activated.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TfrmVideo::MprisPlay()
{
    if (FMediaPlayer && FMediaPlayer->State() != TMediaState::Playing)
        FMediaPlayer->Play();
    emit MprisChanged();
}

void TfrmVideo::MprisPause()
{
    // Pauses only where pausing is allowed and the player is playing.
    if (FMediaPlayer && CanPause() && FMediaPlayer->State() == TMediaState::Playing)
        FMediaPlayer->Stop();
    emit MprisChanged();
}

void TfrmVideo::MprisStop()
{
    // Stop closes the video, which pauses the player and reports nothing loaded; the window stays
    // open.
    CloseVideo();
}

void TfrmVideo::MprisNext()
{
    // Only between channels: a media file has no place in the list.
    if (CurrentChannelId() != -1)
        ChannelUp();
    emit MprisChanged();
}

void TfrmVideo::MprisPrevious()
{
    if (CurrentChannelId() != -1)
        ChannelDown();
    emit MprisChanged();
}

void TfrmVideo::MprisSetVolume(double AVolume)
{
    const double volume = std::clamp(AVolume, 0.0, 1.0);
    // The slider is set too, so the new volume shows before the next heartbeat reads it back.
    FVolumeSlider->SetPercentage(static_cast<float>(volume));
    SetVolume(volume);
}

void TfrmVideo::MprisSetPosition(int64_t APositionUs)
{
    // Converts microseconds back to player units, turning negative positions into 0. Nothing moves
    // unless CanSeek holds.
    if (FMediaPlayer && CanSeek())
        FMediaPlayer->SetCurrentTime(std::max<int64_t>(0, APositionUs) * (MediaUnitsPerSecond / 1000000));
    emit MprisChanged();
}

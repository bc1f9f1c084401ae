/*
 * Shows web portals in a separate top-level window, with a bar of the program's logo and back and
 * forward arrows above a web engine view. The arrows are actions whose enabled state follows the
 * view's history on every URL change and finished load; a dim icon stands for the disabled state.
 * Full screen is entered and left on the page's own requests. While the window is full screen the
 * bar is hidden and Escape leaves full screen. Closing only hides the window, loads an empty page
 * to stop playback and clears the history on the next real page, so LoadUrl can reuse the window.
 */
#include "windows/MediaViewForm.h"

#include "widgets/Style.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Logical size of the bar's logo picture; the mark takes a square of the picture's height at the
// left.
constexpr QSize LogoSize(76, 24);
constexpr int LogoLeftMargin = 65;

// The program's mark and name as one small picture for the bar.
QPixmap LumaroLogo(qreal ARatio)
{
    // The pixel size is scaled by the device ratio and the ratio is recorded, so the 76 x 24
    // logical picture stays sharp on high-density screens.
    QPixmap picture(LogoSize * ARatio);
    picture.setDevicePixelRatio(ARatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(0, 0, LogoSize.height(), LogoSize.height()), QPixmap(QStringLiteral(":/pictures/logo.png")));
    // The text box starts 5 past the 24-wide mark: x = 29, width 76 - 24 - 5 = 47.
    const QRect textBox(LogoSize.height() + 5, 0, LogoSize.width() - LogoSize.height() - 5, LogoSize.height());
    QFont font = painter.font();
    font.setBold(true);
    // The largest size at which the name fits beside the mark.
    for (int size = 13; size > 6; --size) {
        // Tries 13 down to 7 pixels. If no size fits, the loop ends with the last size tried, 7.
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(QStringLiteral("Lumaro")) <= textBox.width())
            break;
    }
    painter.setFont(font);
    painter.setPen(Style::Color(Style::TColor::TextBright));
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Lumaro"));
    return picture;
}

QPixmap ArrowPicture(bool ALeft, const QColor &AColor)
{
    // 40 x 40 pixels at ratio 2 give a 20 x 20 logical arrow centred on (10, 10).
    QPixmap picture(QSize(40, 40));
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AColor, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // d mirrors the arrow. Pointing right, the shaft runs from x 4 to 16 with the head's tip at
    // (16, 10); pointing left, it runs from 16 to 4 with the tip at (4, 10).
    const double d = ALeft ? -1 : 1;
    painter.drawLine(QPointF(10 - 6 * d, 10), QPointF(10 + 6 * d, 10));
    painter.drawPolyline(QPolygonF() << QPointF(10 + 1 * d, 5) << QPointF(10 + 6 * d, 10) << QPointF(10 + 1 * d, 15));
    return picture;
}

// A bright arrow, and a dim one while there is no page to go to.
QIcon ArrowIcon(bool ALeft)
{
    QIcon icon;
    icon.addPixmap(ArrowPicture(ALeft, Style::Color(Style::TColor::TextBright)), QIcon::Normal);
    icon.addPixmap(ArrowPicture(ALeft, Style::Color(Style::TColor::TextDisabled)), QIcon::Disabled);
    return icon;
}

} // namespace

TfrmMediaView::TfrmMediaView(QWidget *AParent)
    : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("frmMediaView"));
    CreateLayout();
    // The texts need the widgets from CreateLayout.
    UpdateTranslation();
    resize(640, 480);
    // The history is empty at this point, so both arrows start disabled and show their dim icons.
    UpdateActions();
}

void TfrmMediaView::CreateLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    rectTop = new QWidget(this);
    rectTop->setObjectName(QStringLiteral("rectTop"));
    // Lets the style sheet paint the bar's background.
    rectTop->setAttribute(Qt::WA_StyledBackground);
    rectTop->setFixedHeight(TopBarHeight);
    auto *bar = new QHBoxLayout(rectTop);
    bar->setContentsMargins(LogoLeftMargin, 8, 8, 8);
    bar->setSpacing(6);

    imgLumaroLogo = new QLabel(rectTop);
    imgLumaroLogo->setObjectName(QStringLiteral("imgLumaroLogo"));
    imgLumaroLogo->setFixedSize(LogoSize);
    // The logo is drawn for the screen's device ratio at construction time.
    imgLumaroLogo->setPixmap(LumaroLogo(devicePixelRatioF()));
    bar->addWidget(imgLumaroLogo);
    bar->addSpacing(12);

    actBack = new QAction(this);
    actBack->setObjectName(QStringLiteral("actBack"));
    actBack->setIcon(ArrowIcon(true));
    actBack->setShortcut(QKeySequence::Back);
    actForward = new QAction(this);
    actForward->setObjectName(QStringLiteral("actForward"));
    actForward->setIcon(ArrowIcon(false));
    actForward->setShortcut(QKeySequence::Forward);
    actLeaveFullScreen = new QAction(this);
    actLeaveFullScreen->setObjectName(QStringLiteral("actLeaveFullScreen"));
    actLeaveFullScreen->setShortcut(Qt::Key_Escape);
    // Disabled until the window is full screen, so its Escape shortcut does nothing otherwise.
    actLeaveFullScreen->setEnabled(false);
    // Added to the window so their shortcuts work anywhere in it.
    addAction(actBack);
    addAction(actForward);
    addAction(actLeaveFullScreen);

    btnBack = new QToolButton(rectTop);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    // setDefaultAction ties each button's icon, enabled state and tooltip to its action.
    btnBack->setDefaultAction(actBack);
    btnNext = new QToolButton(rectTop);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnNext->setDefaultAction(actForward);
    bar->addWidget(btnBack);
    bar->addWidget(btnNext);
    bar->addStretch(1);
    layout->addWidget(rectTop);

    FBrowser = new QWebEngineView(this);
    FBrowser->setObjectName(QStringLiteral("FBrowser"));
    layout->addWidget(FBrowser, 1);

    connect(actBack, &QAction::triggered, FBrowser, &QWebEngineView::back);
    connect(actForward, &QAction::triggered, FBrowser, &QWebEngineView::forward);
    connect(actLeaveFullScreen, &QAction::triggered, this, &TfrmMediaView::DoLeaveFullScreen);
    // Both signals refresh the arrows; loadFinished also clears the history after a close.
    connect(FBrowser, &QWebEngineView::urlChanged, this, &TfrmMediaView::UpdateActions);
    connect(FBrowser, &QWebEngineView::loadFinished, this, &TfrmMediaView::DoLoadFinished);
    // Portals play their videos full screen on request; the window follows.
    // The engine refuses such requests unless they are allowed here.
    FBrowser->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // Accepting lets the page enter or leave its full-screen mode. The window state follows, and
    // changeEvent then hides or shows the bar.
    connect(FBrowser->page(), &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest ARequest) {
        ARequest.accept();
        if (ARequest.toggleOn())
            showFullScreen();
        else
            showNormal();
    });
}

void TfrmMediaView::UpdateTranslation()
{
    setWindowTitle(QStringLiteral("Mediaview"));
    actBack->setText(QStringLiteral("Zurück"));
    actBack->setToolTip(QStringLiteral("Zurück"));
    actForward->setText(QStringLiteral("Vorwärts"));
    actForward->setToolTip(QStringLiteral("Vorwärts"));
    actLeaveFullScreen->setText(QStringLiteral("Vollbild beenden"));
    btnBack->setAccessibleName(QStringLiteral("Zurück"));
    btnNext->setAccessibleName(QStringLiteral("Vorwärts"));
    imgLumaroLogo->setAccessibleName(QStringLiteral("Lumaro"));
    FBrowser->setAccessibleName(QStringLiteral("Mediathek"));
}

void TfrmMediaView::LoadUrl(const QString &AUrl)
{
    // fromUserInput also accepts an address typed without a scheme.
    FBrowser->setUrl(QUrl::fromUserInput(AUrl));
}

void TfrmMediaView::DoLoadFinished()
{
    const QUrl url = FBrowser->url();
    // The blank page loaded by closeEvent finishes first and leaves the flag set. The first real
    // page then clears the history, so Back cannot return to the blank page or to the previous
    // portal.
    if (FForgetHistory && url != QUrl(QStringLiteral("about:blank"))) {
        FForgetHistory = false;
        FBrowser->history()->clear();
    }
    UpdateActions();
}

void TfrmMediaView::UpdateActions()
{
    QWebEngineHistory *history = FBrowser->history();
    actBack->setEnabled(history->canGoBack());
    actForward->setEnabled(history->canGoForward());
}

void TfrmMediaView::closeEvent(QCloseEvent *AEvent)
{
    // The empty page stops the portal's media; the window stays for the next portal.
    if (isFullScreen())
        showNormal();
    FForgetHistory = true;
    FBrowser->setUrl(QUrl(QStringLiteral("about:blank")));
    // Ignoring the close and hiding instead keeps the window and its view for reuse.
    AEvent->ignore();
    hide();
}

void TfrmMediaView::DoLeaveFullScreen()
{
    // The page leaves its own full screen too, or its player would still
    // think it fills the screen.
    FBrowser->triggerPageAction(QWebEnginePage::ExitFullScreen);
    // Returns the window itself to its normal state; UpdateFullScreen then shows the bar again.
    showNormal();
}

void TfrmMediaView::UpdateFullScreen()
{
    // Called from resizeEvent and from changeEvent, so the bar and the Escape action follow every
    // way the window state changes.
    const bool full = isFullScreen();
    rectTop->setVisible(!full);
    actLeaveFullScreen->setEnabled(full);
}

void TfrmMediaView::resizeEvent(QResizeEvent *AEvent)
{
    UpdateFullScreen();
    QWidget::resizeEvent(AEvent);
}

void TfrmMediaView::changeEvent(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::WindowStateChange)
        UpdateFullScreen();
    QWidget::changeEvent(AEvent);
}

void TfrmMediaView::keyPressEvent(QKeyEvent *AEvent)
{
    // Tool buttons take only Space; Enter on the focused arrow presses it too.
    const bool enter = AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter;
    QWidget *focus = focusWidget();
    // Only the two arrow buttons get this; Enter pressed elsewhere is left to the focused widget.
    if (enter && (focus == btnBack || focus == btnNext)) {
        static_cast<QToolButton *>(focus)->click();
        AEvent->accept();
        return;
    }
    // Other keys, and Enter pressed anywhere else, keep their default handling.
    QWidget::keyPressEvent(AEvent);
}

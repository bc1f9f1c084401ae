/*
 * Shows the programme pop-up. ShowEventPreview reuses the open TfrmPreview found among the
 * top-level windows, or creates one, then fills it through LoadContent, places it at the cursor
 * inside the screen and activates it. LoadContent copies the item, resets labels and buttons, and
 * starts logo and picture downloads whose callbacks carry the current FLoadToken, so a refill or
 * close drops late answers. Watch and Record act on the copied item through the On… hooks, with
 * fallbacks when they are unset. A 200 ms timer closes the window once it loses activation, or
 * after a grace period if it was never activated.
 */
#include "guide/PreviewForm.h"

#include "data/ChannelList.h"
#include "data/LogoArchive.h"
#include "guide/LibraryActions.h"
#include "guide/LibraryRows.h"
#include "platform/DateTime.h"
#include "services/RequestStream.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIODevice>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The background picture is shown through an opacity effect at 30 percent.
constexpr qreal BackgroundOpacity = 0.3;
// ARGB values for PaintShading: black whose alpha rises from top to bottom, with a second gradient
// darkening the lower part further.
constexpr QRgb ShadeTop = 0x4B000000;
constexpr QRgb ShadeBottom = 0xCC000000;
constexpr QRgb ShadeSecondBottom = 0x5A000000;
// A programme that started this long ago can still be recorded on a replay channel.
constexpr TDateTime ReplayRecordWindow = 2.0 / 24.0;

// A missing stream, undecodable data or an image of zero area all give a null pixmap, which
// RequestPicture then leaves undisplayed.
QPixmap DecodePicture(QIODevice *AStream)
{
    QImage image;
    if (!AStream || !image.loadFromData(AStream->readAll()) || image.width() * image.height() == 0)
        return {};
    return QPixmap::fromImage(image);
}

} // namespace

QString PreviewWatchText(const TEPGItem &AItem, const QString &AChannelName, TDateTime ANow)
{
    // "Now" means ANow falls inside the programme as TEPGItem::Includes decides; otherwise the
    // caption names the channel.
    if (AItem.Includes(ANow))
        return QStringLiteral("Jetzt ansehen");
    return QStringLiteral("\"%1\" ansehen").arg(AChannelName);
}

bool PreviewCanRecord(const TEPGItem &AItem, bool AChannelFound, bool AReplay, TDateTime ANow)
{
    if (!AItem.CanRecord() || !AChannelFound)
        return false;
    // Future programmes always qualify; past ones qualify only on replay channels and only within
    // two hours. At 20:00, a programme that started at 18:30 qualifies on a replay channel and not
    // otherwise.
    return AItem.Time >= ANow || (AReplay && AItem.Time >= ANow - ReplayRecordWindow);
}

TfrmPreview *ShowEventPreview(QWidget *ATimeline, const TEPGItem &AEvent, const QPoint &AGlobalPos,
                              const TLogoArchive *ALogos)
{
    TfrmPreview *preview = TfrmPreview::Find();
    if (!preview)
        preview = new TfrmPreview;
    // The logos must be set before LoadContent, which reads FLogos to fetch the channel logo.
    preview->SetLogos(ALogos);
    preview->LoadContent(ATimeline, &AEvent);
    // The window's bottom-left corner starts at the cursor.
    QRect frame(QPoint(AGlobalPos.x(), AGlobalPos.y() - preview->height()), preview->size());
    if (const QScreen *screen = QGuiApplication::screenAt(AGlobalPos)) {
        const QRect area = screen->availableGeometry();
        // Clamps the window into the available area. For a 560-wide window with x = 1700 and an
        // area ending at 1919, left becomes 1359. The inner max pins a window wider than the area
        // to its left edge.
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    }
    preview->move(frame.topLeft());
    preview->show();
    preview->raise();
    preview->activateWindow();
    return preview;
}

// ---------------------------------------------------------------------------

TfrmPreview::TfrmPreview(QWidget *AParent)
    : QWidget(AParent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // Closing deletes the window later, not at once, which is why Find must also check FClosed.
    setAttribute(Qt::WA_DeleteOnClose);
    CreateLayout();
    UpdateTranslation();
    // Starts empty, with both buttons disabled.
    LoadContent(nullptr, nullptr);
}

TfrmPreview::~TfrmPreview() = default;

TfrmPreview *TfrmPreview::Find()
{
    // Returns the first preview that has not been closed, so ShowEventPreview keeps reusing a
    // single window.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *preview = qobject_cast<TfrmPreview *>(window); preview && !preview->FClosed)
            return preview;
    return nullptr;
}

void TfrmPreview::CreateLayout()
{
    setObjectName(QStringLiteral("frmPreview"));
    resize(ClientWidth, ClientHeight);
    setFocusPolicy(Qt::StrongFocus);

    // The background and overlay labels stay outside the layout; resizeEvent sizes them to the
    // whole window.
    imgBackground = new QLabel(this);
    imgBackground->setObjectName(QStringLiteral("imgBackground"));
    imgBackground->setScaledContents(true);
    auto *opacity = new QGraphicsOpacityEffect(imgBackground);
    opacity->setOpacity(BackgroundOpacity);
    imgBackground->setGraphicsEffect(opacity);
    imgOverlay = new QLabel(this);
    imgOverlay->setObjectName(QStringLiteral("imgOverlay"));
    imgOverlay->setScaledContents(true);
    imgOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("layPreview"));
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *main = new QVBoxLayout(content);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    main->addLayout(middle, 1);

    layLeft = new QWidget(content);
    layLeft->setObjectName(QStringLiteral("layLeft"));
    layLeft->setFixedWidth(153);
    auto *left = new QVBoxLayout(layLeft);
    left->setContentsMargins(0, 20, 0, 0);
    left->setSpacing(4);
    imgpreview = new QLabel(layLeft);
    imgpreview->setObjectName(QStringLiteral("imgpreview"));
    imgpreview->setFixedSize(153, 85);
    imgpreview->setAlignment(Qt::AlignCenter);
    lblDate = new QLabel(layLeft);
    lblDate->setObjectName(QStringLiteral("lblDate"));
    lblDate->setAlignment(Qt::AlignCenter);
    lblTime = new QLabel(layLeft);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->setAlignment(Qt::AlignCenter);
    left->addWidget(imgpreview);
    left->addWidget(lblDate);
    left->addWidget(lblTime);
    left->addStretch(1);
    middle->addWidget(layLeft);

    layContent = new QWidget(content);
    layContent->setObjectName(QStringLiteral("layContent"));
    auto *texts = new QVBoxLayout(layContent);
    texts->setContentsMargins(5, 10, 10, 0);
    texts->setSpacing(10);
    lblTitle = new QLabel(layContent);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblEvent = new QLabel(layContent);
    lblEvent->setObjectName(QStringLiteral("lblEvent"));
    lblDescription = new QLabel(layContent);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text keeps tags in programme texts from being rendered as markup.
    for (QLabel *label : {lblTitle, lblEvent, lblDescription}) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
    }
    // An ignored vertical size policy keeps a long description from growing the window; it takes
    // the remaining stretch and is cut off.
    lblDescription->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    texts->addWidget(lblTitle);
    texts->addWidget(lblEvent);
    texts->addWidget(lblDescription, 1);
    middle->addWidget(layContent, 1);

    rectBottom = new QWidget(content);
    rectBottom->setObjectName(QStringLiteral("rectBottom"));
    rectBottom->setAttribute(Qt::WA_StyledBackground);
    rectBottom->setFixedHeight(40);
    auto *bottom = new QHBoxLayout(rectBottom);
    bottom->setContentsMargins(0, 4, 0, 4);
    bottom->setSpacing(10);
    bottom->addStretch(1);
    btnRecord = new QPushButton(rectBottom);
    btnRecord->setObjectName(QStringLiteral("btnRecord"));
    btnRecord->setFixedWidth(115);
    btnWatch = new QPushButton(rectBottom);
    btnWatch->setObjectName(QStringLiteral("btnWatch"));
    btnWatch->setFixedWidth(150);
    // Keys belong to the guide grid, so no button keeps the focus.
    for (QPushButton *button : {btnRecord, btnWatch})
        button->setFocusPolicy(Qt::NoFocus);
    bottom->addWidget(btnRecord);
    bottom->addWidget(btnWatch);
    bottom->addSpacing(10);
    main->addWidget(rectBottom);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(content);
    // Bottom layer the picture, above it the shading, then the texts.
    imgOverlay->lower();
    imgBackground->lower();

    tmrCheck = new QTimer(this);
    tmrCheck->setInterval(CheckInterval);
    // The timer runs from creation on; CheckActive does nothing while the window is hidden.
    connect(tmrCheck, &QTimer::timeout, this, [this] { CheckActive(); });
    tmrCheck->start();

    connect(btnWatch, &QPushButton::clicked, this, [this] { Watch(); });
    connect(btnRecord, &QPushButton::clicked, this, [this] { Record(); });
}

void TfrmPreview::UpdateTranslation()
{
    setWindowTitle(tr("Information zur Sendung"));
    btnWatch->setText(tr("Jetzt ansehen"));
    btnRecord->setText(tr("Aufzeichnen"));
    // LoadContent replaces the watch caption with a channel-specific one and copies it here again.
    btnWatch->setAccessibleName(btnWatch->text());
    btnRecord->setAccessibleName(tr("Aufzeichnen"));
}

void TfrmPreview::LoadContent(QWidget *ATimeline, const TEPGItem *AItem)
{
    // Raising the token first makes every picture callback of the previous item stale.
    ++FLoadToken;
    FHasItem = AItem != nullptr;
    FEPGItem = AItem ? *AItem : TEPGItem();
    FTimeline = ATimeline;
    for (QLabel *label : {lblTitle, lblEvent, lblDescription, lblDate, lblTime})
        label->clear();
    imgBackground->clear();
    imgpreview->clear();
    btnRecord->setEnabled(false);
    btnWatch->setEnabled(false);
    if (!AItem)
        return;

    lblTitle->setText(FEPGItem.Title);
    lblEvent->setText(FEPGItem.Event);
    lblDescription->setText(FEPGItem.Description);
    const QDateTime start = QtFromDateTime(FEPGItem.Time);
    lblDate->setText(QLocale().toString(start.date(), QLocale::ShortFormat));
    lblTime->setText(start.toString(QStringLiteral("HH:mm")) + QLatin1Char('-')
                     + QtFromDateTime(FEPGItem.EndTime()).toString(QStringLiteral("HH:mm")));

    // Without a channel in ChannelList, no logo is fetched and both buttons stay disabled.
    int index = -1;
    const bool found = ChannelList().Find(FEPGItem.ChannelID, index);
    const TBaseChannel *channel = found ? ChannelList()[index] : nullptr;
    if (channel)
        RequestPicture(ChooseLogoSource(channel->Logo(), channel->LogoOnline(), FLogos), FLogos, imgpreview);
    // The programme picture is optional through FShowPicture and is requested over https.
    if (FShowPicture && !FEPGItem.Picture.isEmpty())
        RequestPicture(UpgradeToHttps(FEPGItem.Picture), nullptr, imgBackground);
    const TDateTime now = Now();
    if (channel) {
        btnWatch->setText(PreviewWatchText(FEPGItem, channel->Name(), now));
        // The caption names the channel; a screen reader should hear the same.
        btnWatch->setAccessibleName(btnWatch->text());
    }
    btnRecord->setEnabled(PreviewCanRecord(FEPGItem, channel != nullptr, channel && channel->Replay(), now));
    btnWatch->setEnabled(channel != nullptr);
}

void TfrmPreview::RequestPicture(const QString &AUrl, const TLogoArchive *ALogos, QLabel *ATarget)
{
    if (AUrl.isEmpty())
        return;
    const uint64_t token = FLoadToken;
    QPointer<TfrmPreview> self(this);
    QPointer<QLabel> target(ATarget);
    // QPointer guards cover the window or label being deleted before the answer arrives; the token
    // covers a refill or close in the meantime. The request's context object is this window.
    RequestStream(AUrl, ALogos, [self, target, token](QIODevice *AStream, QObject *) {
        if (!self || !target || self->FLoadToken != token)
            return;
        const QPixmap picture = DecodePicture(AStream);
        if (!picture.isNull())
            target->setPixmap(picture);
    }, this);
}

void TfrmPreview::Watch()
{
    if (!FHasItem)
        return;
    // The channel index is looked up again at click time; -1 or an unset OnLoadChannel does
    // nothing. False is passed as AForceNew.
    const int index = ChannelList().IndexOf(FEPGItem.ChannelID);
    if (index >= 0 && OnLoadChannel)
        OnLoadChannel(index, false);
}

void TfrmPreview::Record()
{
    if (!FHasItem)
        return;
    // Uses the host's hook when set, or otherwise RequestRecording directly. The notice is shown
    // both on success and on failure.
    const bool added = OnAddRecording ? OnAddRecording(FEPGItem.ChannelID, FEPGItem.Time)
                                      : RequestRecording(FEPGItem.ChannelID, FEPGItem.Time);
    // Once scheduled, a second press would only ask for the same recording.
    if (added)
        btnRecord->setEnabled(false);
    const QString notice = RecordingNotice(FEPGItem.Title, added);
    if (OnNotify)
        OnNotify(notice);
    else
        ShowLibraryNotice(notice);
}

void TfrmPreview::ForwardKey(QKeyEvent *AEvent)
{
    if (!FTimeline)
        return;
    // Forwards a new event with the same key, modifiers, text, repeat flag and count, sent
    // synchronously. FTimeline becomes null when the grid is deleted.
    QKeyEvent copy(AEvent->type(), AEvent->key(), AEvent->modifiers(), AEvent->text(), AEvent->isAutoRepeat(),
                   static_cast<ushort>(AEvent->count()));
    QCoreApplication::sendEvent(FTimeline, &copy);
}

void TfrmPreview::keyPressEvent(QKeyEvent *AEvent)
{
    // Escape dismisses a pop-up; the grid has no use for it.
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    ForwardKey(AEvent);
}

void TfrmPreview::keyReleaseEvent(QKeyEvent *AEvent)
{
    // The Escape press was never forwarded, so its release is withheld as well.
    if (AEvent->key() != Qt::Key_Escape)
        ForwardKey(AEvent);
}

void TfrmPreview::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Both picture layers cover the whole window, and the shading is rebuilt for the new height.
    imgBackground->setGeometry(rect());
    imgOverlay->setGeometry(rect());
    PaintShading();
}

void TfrmPreview::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    // FShownAt starts the grace period checked by CheckActive; FWasActive is reset for each
    // showing.
    FShownAt = TickCount();
    FWasActive = isActiveWindow();
    PaintShading();
}

void TfrmPreview::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // Latches once the window gains activation, so losing it later closes the window.
    if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
        FWasActive = true;
}

void TfrmPreview::closeEvent(QCloseEvent *AEvent)
{
    // Pictures still on their way never reach a closed window.
    ++FLoadToken;
    // FClosed keeps Find from reusing a window that is waiting to be deleted, and stopping the
    // timer ends CheckActive.
    FClosed = true;
    tmrCheck->stop();
    QWidget::closeEvent(AEvent);
}

void TfrmPreview::PaintShading()
{
    // Paints a 2-pixel-wide strip; imgOverlay stretches it over the window. The first gradient
    // darkens from top to bottom, and the second adds more darkening near the bottom.
    const int h = std::max(1, height());
    QImage shade(2, 2 * h, QImage::Format_ARGB32_Premultiplied);
    shade.fill(Qt::transparent);
    QPainter painter(&shade);
    QLinearGradient first(0, 0, 0, shade.height());
    first.setColorAt(0, QColor::fromRgba(ShadeTop));
    first.setColorAt(1, QColor::fromRgba(ShadeBottom));
    painter.fillRect(shade.rect(), first);
    QLinearGradient second(0, 0, 0, shade.height());
    second.setColorAt(0, QColor::fromRgba(0x00000000));
    second.setColorAt(1, QColor::fromRgba(ShadeSecondBottom));
    painter.fillRect(shade.rect(), second);
    painter.end();
    imgOverlay->setPixmap(QPixmap::fromImage(shade));
}

void TfrmPreview::CheckActive()
{
    // Does nothing while the window is hidden or still active.
    if (!isVisible() || isActiveWindow())
        return;
    // A window that was active closes on the first tick after it loses activation, at most 200 ms
    // later. A window never activated closes once 1000 ms have passed since it was shown.
    if (FWasActive || TickCount() - FShownAt >= ActivationGraceMs)
        close();
}

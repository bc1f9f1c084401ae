/*
 * Builds the virtual remote window from a top strip of fixed height and a body whose keys and
 * decorations sit at design coordinates and are rescaled to the body's size. Each key click is
 * turned into a key name by KeyName and handed both to the OnButtonClick callback and to the
 * ButtonClick signal. On the first show the window takes its size from the settings. After each
 * resize a single-shot timer refits the height to the design aspect ratio, keeps the frame within
 * the screen's work area and writes the size back to the settings.
 */
#include "windows/RemoteForm.h"

#include "core/Settings.h"
#include "widgets/Style.h"
#include "windows/RemoteButton.h"

#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The design size of the scaled part below the top strip.
constexpr double ScaledWidth = TfrmRemote::DesignWidth;
// The top strip is not scaled, so the scaled part is the full design width but only the design
// height below the strip.
constexpr double ScaledHeight = TfrmRemote::DesignHeight - TfrmRemote::TopStripHeight;

// The colour keys keep the colours every remote has.
constexpr QRgb RedKey = 0xFFE0473F;
constexpr QRgb GreenKey = 0xFF3FAE55;
constexpr QRgb YellowKey = 0xFFE8C53A;
constexpr QRgb BlueKey = 0xFF3C78D8;

// Holds the remote's keys at their design places and scales every one of them
// with its own size; paints the remote's body behind them.
class TRemoteBody : public QWidget {
public:
    explicit TRemoteBody(QWidget *AParent)
        : QWidget(AParent)
    {
    }

    // Place only records the child; its geometry is set on the body's next resize, so every child
    // must be placed before the body is sized.
    void Place(QWidget *AChild, const QRectF &ADesign)
    {
        FChildren.emplace_back(AChild, ADesign);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The two axes scale independently. A body at half the design width gives sx = 0.5, so the
        // key at x 108, width 48 moves to x 54, width 24, rounded to whole pixels by toRect.
        const double sx = width() / ScaledWidth;
        const double sy = height() / ScaledHeight;
        for (const auto &[child, design] : FChildren) {
            const QRectF scaled(design.x() * sx, design.y() * sy, design.width() * sx, design.height() * sy);
            child->setGeometry(scaled.toRect());
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The corner radius follows the smaller of the two scales, so a stretched body never gets
        // corners larger than the narrow axis allows; it is 28 at full size.
        const double scale = std::min(width() / ScaledWidth, height() / ScaledHeight);
        // The body is inset 3 pixels at the sides and 4 at the bottom, but not at the top where it
        // meets the strip.
        const QRectF body = QRectF(rect()).adjusted(3, 0, -3, -4);
        QLinearGradient shell(body.topLeft(), body.topRight());
        shell.setColorAt(0, Style::Color(Style::TColor::Panel));
        shell.setColorAt(0.5, Style::Color(Style::TColor::PanelAlt));
        shell.setColorAt(1, Style::Color(Style::TColor::Panel));
        painter.setPen(QPen(Style::Color(Style::TColor::Border), 1.5));
        painter.setBrush(shell);
        painter.drawRoundedRect(body, 28 * scale, 28 * scale);
    }

private:
    std::vector<std::pair<QWidget *, QRectF>> FChildren;
};

// The ring behind the arrow keys, and the captions "V" and "P".
class TRemoteDecor : public QWidget {
public:
    TRemoteDecor(const QString &ACaption, QWidget *AParent)
        : QWidget(AParent)
        , FCaption(ACaption)
    {
        // Mouse events pass through, so the ring behind the arrow keys never takes a click.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An empty caption selects the ring; any other caption is drawn as text.
        if (FCaption.isEmpty()) {
            // The diameter is the shorter side less 2, so the 1.5 pixel pen stays inside the
            // widget; the ring is centred on the longer axis.
            const double d = std::min(width(), height()) - 2;
            const QRectF ring(QPointF((width() - d) / 2, (height() - d) / 2), QSizeF(d, d));
            QRadialGradient fill(ring.center(), d / 2);
            fill.setColorAt(0.55, Style::Color(Style::TColor::Window));
            fill.setColorAt(1, Style::Color(Style::TColor::Field));
            painter.setPen(QPen(Style::Color(Style::TColor::Border), 1.5));
            painter.setBrush(fill);
            painter.drawEllipse(ring);
            return;
        }
        QFont font = painter.font();
        font.setPixelSize(std::max(6, int(height() * 0.45)));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Style::Color(Style::TColor::TextDim));
        painter.drawText(rect(), Qt::AlignCenter, FCaption);
    }

private:
    QString FCaption;
};

} // namespace

QString TfrmRemote::KeyName(int ATag)
{
    switch (ATag) {
    case 1: return QStringLiteral("VK_VOLUP");
    case 2: return QStringLiteral("VK_VOLDOWN");
    case 3: return QStringLiteral("VK_CHNEXT");
    case 4: return QStringLiteral("VK_CHPREV");
    case 8: return QStringLiteral("VK_BACK");
    case 13: return QStringLiteral("VK_ENTER");
    case 37: return QStringLiteral("VK_LEFT");
    case 38: return QStringLiteral("VK_UP");
    case 39: return QStringLiteral("VK_RIGHT");
    case 40: return QStringLiteral("VK_DOWN");
    case 66: return QStringLiteral("VK_BLUE");
    case 71: return QStringLiteral("VK_GREEN");
    case 72: return QStringLiteral("VK_REWIND");
    case 74: return QStringLiteral("VK_PLAY");
    case 75: return QStringLiteral("VK_PAUSE");
    case 76: return QStringLiteral("VK_STOP");
    case 82: return QStringLiteral("VK_RED");
    case 89: return QStringLiteral("VK_YELLOW");
    case 116: return QStringLiteral("VK_F5");
    case 192: return QStringLiteral("VK_FAST_FWD");
    default:
        // Tags 96 to 105 become VK_0 to VK_9: 101 gives VK_5. Any other tag without a case returns
        // an empty string, which DoButtonClick still passes on.
        if (ATag >= 96 && ATag <= 105)
            return QStringLiteral("VK_%1").arg(ATag - 96);
        return QString();
    }
}

QRect FitWindowToAspect(const QRect &AFrame, const QSize &AClient, double ARatio, const QRect &AWorkArea)
{
    // A ratio of zero or less, or an empty client, leaves the frame unchanged.
    if (ARatio <= 0 || AClient.isEmpty())
        return AFrame;
    // The width is kept and the client height is derived from it, at least 1. With a 200 pixel
    // wide client and a ratio of 0.4 the client becomes 500 high; a frame 32 pixels taller than
    // its client then becomes 532 high.
    const int clientHeight = std::max(1, int(std::lround(AClient.width() / ARatio)));
    const int extraHeight = AFrame.height() - AClient.height();
    QRect frame = AFrame;
    frame.setHeight(clientHeight + extraHeight);
    // QRect::bottom is top + height - 1, hence the + 1. The frame moves up only until its bottom
    // fits the work area, and never above the work area's top.
    if (frame.bottom() > AWorkArea.bottom())
        frame.moveTop(std::max(AWorkArea.top(), AWorkArea.bottom() - frame.height() + 1));
    return frame;
}

TfrmRemote::TfrmRemote(QWidget *AParent)
    // No close button: the main window's action shows and hides the remote,
    // and a remote closed behind its back would leave that action wrong.
    : QWidget(AParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("frmRemote"));
    CreateLayout();
    UpdateTranslation();
    // The window is resized to the design size before FDefaultRatio is taken, so the ratio is that
    // of the design size; the allowed size ranges from a quarter of it up to the full design size.
    resize(DesignWidth, DesignHeight);
    setMinimumSize(DesignWidth / 4, DesignHeight / 4);
    setMaximumSize(DesignWidth, DesignHeight);
    FDefaultRatio = float(width()) / float(height());

    tmrResize = new QTimer(this);
    // Every resize restarts this single-shot timer, so DoResizeTimer runs once, ResizeDelay after
    // the last resize event.
    tmrResize->setSingleShot(true);
    tmrResize->setInterval(ResizeDelay);
    connect(tmrResize, &QTimer::timeout, this, &TfrmRemote::DoResizeTimer);
}

void TfrmRemote::CreateLayout()
{
    layTop = new QWidget(this);
    layTop->setObjectName(QStringLiteral("layTop"));
    auto *body = new TRemoteBody(this);
    layScaled = body;
    layScaled->setObjectName(QStringLiteral("layScaled"));

    // Design places relative to the scaled part (the top strip excluded).
    auto decor = [&](const char *AName, const QString &ACaption, const QRectF &ADesign) {
        auto *widget = new TRemoteDecor(ACaption, layScaled);
        widget->setObjectName(QLatin1String(AName));
        body->Place(widget, ADesign);
    };
    auto key = [&](const char *AName, int ATag, TRemoteGlyph AGlyph, const QString &AText, const QRectF &ADesign) {
        auto *button = new TRemoteButton(ATag, AGlyph, layScaled);
        button->setObjectName(QLatin1String(AName));
        button->setText(AText);
        // All keys share one slot, which tells them apart by sender().
        connect(button, &QAbstractButton::clicked, this, &TfrmRemote::DoButtonClick);
        body->Place(button, ADesign);
        return button;
    };

    decor("layArrow", QString(), QRectF(60, 155, 145, 144));
    decor("lblVolume", QStringLiteral("V"), QRectF(10, 203, 50, 48));
    decor("lblChannels", QStringLiteral("P"), QRectF(205, 203, 50, 48));

    key("btnPause", 75, TRemoteGlyph::Pause, QString(), QRectF(12, 17, 48, 48));
    key("btnPlay", 74, TRemoteGlyph::Play, QString(), QRectF(108, 17, 48, 48));
    key("btnStop", 76, TRemoteGlyph::Stop, QString(), QRectF(204, 17, 48, 48));
    key("btnRewind", 72, TRemoteGlyph::Rewind, QString(), QRectF(12, 81, 48, 48));
    key("btnReload", 116, TRemoteGlyph::Reload, QString(), QRectF(108, 81, 48, 48));
    key("btnFastForward", 192, TRemoteGlyph::FastForward, QString(), QRectF(204, 81, 48, 48));

    key("btnVolumeUp", 1, TRemoteGlyph::Plus, QString(), QRectF(10, 155, 50, 48));
    key("btnVolumeDown", 2, TRemoteGlyph::Minus, QString(), QRectF(10, 251, 50, 48));
    key("btnUp", 38, TRemoteGlyph::Up, QString(), QRectF(108, 158, 48, 44));
    key("btnLeft", 37, TRemoteGlyph::Left, QString(), QRectF(64, 203, 44, 48));
    key("btnOk", 13, TRemoteGlyph::None, QStringLiteral("OK"), QRectF(110, 205, 44, 44))->SetRound(true);
    key("btnRight", 39, TRemoteGlyph::Right, QString(), QRectF(157, 203, 44, 48));
    key("btnDown", 40, TRemoteGlyph::Down, QString(), QRectF(108, 252, 48, 44));
    key("btnChannelUp", 3, TRemoteGlyph::Plus, QString(), QRectF(205, 155, 50, 48));
    key("btnChannelDown", 4, TRemoteGlyph::Minus, QString(), QRectF(205, 251, 50, 48));

    key("btnRed", 82, TRemoteGlyph::None, QString(), QRectF(12, 315, 56, 22))->SetBarColor(QColor::fromRgba(RedKey));
    key("btnGreen", 71, TRemoteGlyph::None, QString(), QRectF(75, 315, 56, 22))->SetBarColor(QColor::fromRgba(GreenKey));
    key("btnYellow", 89, TRemoteGlyph::None, QString(), QRectF(138, 315, 56, 22))->SetBarColor(QColor::fromRgba(YellowKey));
    key("btnBlue", 66, TRemoteGlyph::None, QString(), QRectF(201, 315, 56, 22))->SetBarColor(QColor::fromRgba(BlueKey));

    const struct {
        const char *Name;
        int Tag;
        const char *Text;
        double X, Y;
    } keypad[] = {
        {"btnOne", 97, "1", 12, 362},   {"btnTwo", 98, "2", 108, 362},  {"btnThree", 99, "3", 204, 362},
        {"btnFour", 100, "4", 12, 426}, {"btnFive", 101, "5", 108, 426}, {"btnSix", 102, "6", 204, 426},
        {"btnSeven", 103, "7", 12, 490}, {"btn8", 104, "8", 108, 490},   {"btn9", 105, "9", 204, 490},
        {"btnSmaller", 8, "<", 12, 554}, {"btnZero", 96, "0", 108, 554}, {"btnGreater", 27, ">", 204, 554},
    };
    for (const auto &k : keypad)
        key(k.Name, k.Tag, TRemoteGlyph::None, QLatin1String(k.Text), QRectF(k.X, k.Y, 55, 55))->SetRound(true);
}

void TfrmRemote::UpdateTranslation()
{
    setWindowTitle(QStringLiteral("Remote"));
    // What a screen reader announces for each key; keys drawn as symbols
    // show the same as a tool tip.
    const struct {
        const char *Button;
        const char *Name;
        bool Tip;
    } names[] = {
        {"btnPause", "Pause", true}, {"btnPlay", "Wiedergabe", true}, {"btnStop", "Stopp", true},
        {"btnRewind", "Zurückspulen", true}, {"btnReload", "Neu laden", true}, {"btnFastForward", "Vorspulen", true},
        {"btnVolumeUp", "Lauter", true}, {"btnVolumeDown", "Leiser", true},
        {"btnUp", "Nach oben", true}, {"btnLeft", "Nach links", true}, {"btnOk", "OK", false},
        {"btnRight", "Nach rechts", true}, {"btnDown", "Nach unten", true},
        {"btnChannelUp", "Nächster Sender", true}, {"btnChannelDown", "Vorheriger Sender", true},
        {"btnRed", "Rot", true}, {"btnGreen", "Grün", true}, {"btnYellow", "Gelb", true}, {"btnBlue", "Blau", true},
        {"btnOne", "1", false}, {"btnTwo", "2", false}, {"btnThree", "3", false},
        {"btnFour", "4", false}, {"btnFive", "5", false}, {"btnSix", "6", false},
        {"btnSeven", "7", false}, {"btn8", "8", false}, {"btn9", "9", false},
        {"btnSmaller", "Zurück", true}, {"btnZero", "0", false}, {"btnGreater", "Weiter", true},
    };
    for (const auto &entry : names) {
        // An entry whose object name finds no button is skipped. Keys that show their own digit or
        // OK caption get no tool tip.
        if (TRemoteButton *button = Button(QLatin1String(entry.Button))) {
            const QString name = QString::fromUtf8(entry.Name);
            button->setAccessibleName(name);
            if (entry.Tip)
                button->setToolTip(name);
        }
    }
}

TRemoteButton *TfrmRemote::Button(const QString &AObjectName) const
{
    // Only the scaled body is searched, where every key is created.
    return layScaled->findChild<TRemoteButton *>(AObjectName);
}

void TfrmRemote::DoButtonClick()
{
    auto *button = qobject_cast<TRemoteButton *>(sender());
    // sender() yields no button when the slot is called directly rather than from a key's clicked
    // signal.
    if (!button)
        return;
    const QString name = KeyName(button->Tag());
    // The callback runs first and then the signal; the callback is optional.
    if (OnButtonClick)
        OnButtonClick(this, name);
    emit ButtonClick(name);
}

void TfrmRemote::showEvent(QShowEvent *AEvent)
{
    if (!FActivated) {
        FActivated = true;
        // Settings are read only on the first show; later shows keep whatever size the window has.
        RestoreSize();
    }
    QWidget::showEvent(AEvent);
}

void TfrmRemote::RestoreSize()
{
    TSettings &settings = AppSettings();
    // The current size is passed along with each settings read.
    resize(settings.RemoteWidth(width()), settings.RemoteHeight(height()));
}

void TfrmRemote::resizeEvent(QResizeEvent *AEvent)
{
    // The children are placed by hand, without a layout: the strip keeps TopStripHeight and the
    // body takes the rest, never less than zero.
    layTop->setGeometry(0, 0, width(), TopStripHeight);
    layScaled->setGeometry(0, TopStripHeight, width(), std::max(0, height() - TopStripHeight));
    // DoResizeTimer clears FResizeAttached around its own resize, so that resize does not restart
    // the timer and loop.
    if (FResizeAttached)
        tmrResize->start();
    QWidget::resizeEvent(AEvent);
}

void TfrmRemote::DoResizeTimer()
{
    // A minimised or not yet mapped window has nothing worth keeping.
    if (isFullScreen() || size().isEmpty())
        return;
    FResizeAttached = false;
    // Without any screen the work area is the frame itself, so the window is never moved.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect frame = frameGeometry();
    const QRect workArea = screen ? screen->availableGeometry() : frame;
    const QRect fitted = FitWindowToAspect(frame, size(), FDefaultRatio, workArea);
    // The height change of the fitted frame is applied to the client height and clamped to the
    // window's limits; the width stays as it is. A frame growing from 432 to 532 adds 100 pixels
    // to the client.
    const QSize client(width(), std::clamp(height() + fitted.height() - frame.height(), minimumHeight(),
                                           maximumHeight()));
    resize(client);
    // The window moves only when the fitting pushed it up, and it keeps its left edge.
    if (fitted.top() != frame.top())
        move(frame.left(), fitted.top());
    TSettings &settings = AppSettings();
    // The stored size is the clamped client size, which RestoreSize reads on the next first show.
    settings.SetRemoteWidth(client.width());
    settings.SetRemoteHeight(client.height());
    FResizeAttached = true;
}

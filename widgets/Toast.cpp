/*
 * Shows a short message over a window and then frees it. ShowToast creates a TOneToast, whose
 * constructor builds a hidden widget tree: a full-window transparent container, a sized child with
 * an opacity effect, a painted rounded background and a label. Toast picks the target window,
 * moves the container into it, measures and if needed wraps the text, positions it, and runs a
 * fade-in alongside a pause-then-fade-out sequence. When the sequence finishes, or the window
 * destroys the container, the object deletes itself later. An event filter on the window recentres
 * the toast whenever the window is resized.
 */
#include "widgets/Toast.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <cmath>

namespace {

// Set by SetToastMainWindow; as a QPointer it reads null once that window is destroyed.
QPointer<QWidget> GMainWindow;

// Tries, in order, the active window, the registered main window, the first visible QMainWindow
// among the top-level widgets, then the first visible top-level widget of any other kind, skipping
// tooltips and popups. Returns null when nothing qualifies.
QWidget *TargetWindow()
{
    if (QWidget *Active = QApplication::activeWindow())
        return Active;
    if (GMainWindow)
        return GMainWindow;
    QWidget *Fallback = nullptr;
    for (QWidget *W : QApplication::topLevelWidgets()) {
        if (!W->isVisible() || W->windowType() == Qt::ToolTip || W->windowType() == Qt::Popup)
            continue;
        if (qobject_cast<QMainWindow *>(W))
            return W;
        if (!Fallback)
            Fallback = W;
    }
    return Fallback;
}

// The filled, rounded label background.
class TToastRectangle : public QWidget {
public:
    explicit TToastRectangle(QWidget *AParent) : QWidget(AParent)
    {
        // The background lets mouse events through to the widgets under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor Color;
    qreal RadiusX = 0;
    qreal RadiusY = 0;

protected:
    // With no pen the rounded rectangle is pure fill; Toast sets its colour and corner radii.
    void paintEvent(QPaintEvent *) override
    {
        QPainter Painter(this);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(Color);
        Painter.drawRoundedRect(QRectF(rect()), RadiusX, RadiusY);
    }
};

}  // namespace

void SetToastMainWindow(QWidget *AWindow)
{
    GMainWindow = AWindow;
}

TOneToast::TOneToast()
{
    // Created without a parent, so it stays hidden until Toast moves it into the target window.
    auto *Main = new QWidget;
    Main->setObjectName(QStringLiteral("MainLayout"));
    Main->setAttribute(Qt::WA_TransparentForMouseEvents);
    Main->setAttribute(Qt::WA_NoSystemBackground);
    FMainLayout = Main;

    FToastLayout = new QWidget(Main);
    FToastLayout->setObjectName(QStringLiteral("ToastLayout"));
    FOpacity = new QGraphicsOpacityEffect(FToastLayout);
    // The toast starts fully transparent, and Toast fades it in from zero.
    FOpacity->setOpacity(0);
    FToastLayout->setGraphicsEffect(FOpacity);

    auto *Rectangle = new TToastRectangle(FToastLayout);
    Rectangle->setObjectName(QStringLiteral("ToastRectangle"));
    FToastRectangle = Rectangle;

    FToastText = new QLabel(FToastRectangle);
    FToastText->setTextFormat(Qt::PlainText);  // a message is text, never markup
    FToastText->setObjectName(QStringLiteral("ToastText"));
    FToastText->setWordWrap(false);
    FToastText->setAlignment(Qt::AlignCenter);
    FToastText->setAttribute(Qt::WA_TransparentForMouseEvents);

    // This 1-to-0 animation is reused as the fade-out step of the lifetime sequence. Parenting it
    // to the container ties its life to the container's.
    FOpacityAnimation = new QPropertyAnimation(FOpacity, "opacity", Main);
    FOpacityAnimation->setStartValue(1.0);
    FOpacityAnimation->setEndValue(0.0);
    FOpacityAnimation->setDuration(FadeMs);
}

// Deleting the container deletes the toast's widgets, effect and animations, which are all its
// descendants. Disconnecting first keeps the container's destroyed signal from calling deleteLater
// on this object while it is being destroyed.
TOneToast::~TOneToast()
{
    if (FForm)
        FForm->removeEventFilter(this);
    if (FMainLayout) {
        disconnect(FMainLayout, nullptr, this, nullptr);
        delete FMainLayout.data();
    }
}

void TOneToast::Toast(const QString &AText, float AFontSize, TToastPosition APosition,
                      TAlphaColor ABackgroundColor, TAlphaColor AFontColor)
{
    // With no window or no container the object schedules its own deletion, so a toast that cannot
    // be shown still frees itself.
    FForm = TargetWindow();
    if (!FForm || !FMainLayout) {
        deleteLater();   // nowhere to show it
        return;
    }
    QWidget *Main = FMainLayout;
    Main->setParent(FForm);
    Main->setGeometry(FForm->rect());
    FForm->installEventFilter(this);
    // The window may close before the toast ends; the toast goes with it.
    connect(Main, &QObject::destroyed, this, &QObject::deleteLater);

    QFont Font = FToastText->font();
    // The size is rounded to whole pixels with a floor of 1, so 0.4 gives a 1-pixel font rather
    // than an invalid one.
    Font.setPixelSize(std::max(1, int(std::lround(AFontSize))));
    FToastText->setFont(Font);
    const QFontMetricsF Metrics(Font);
    // Measures a single line inside a 10000-pixel box. The toast is 1.8 line heights tall and as
    // wide as the text plus one toast height, which leaves half a height of padding on each side.
    // A 20-pixel line that is 200 pixels long gives a 36 by 236 toast.
    const QRectF Measured = Metrics.boundingRect(
        QRectF(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, AText);
    qreal LayoutHeight = 1.8 * Measured.height();
    qreal LayoutWidth = Measured.width() + LayoutHeight;
    // A window narrower than the line (the remote) gets the text in lines of
    // its width instead of a toast cut at both sides.
    const qreal Room = std::max<qreal>(FForm->width() - 2 * NarrowMargin, 4 * LayoutHeight);
    // Room is never less than four toast heights, so even a very narrow window gives a usable
    // width. In a 300-pixel window Room is 280: the 236-pixel toast fits, while a 400-pixel line
    // wraps.
    const bool Wrapped = LayoutWidth > Room;
    if (Wrapped) {
        // Wrapped text is laid out in Room minus one toast height, which keeps the same side
        // padding. The vertical padding, 0.8 of a line, is then added back to the wrapped height.
        const qreal Padding = LayoutHeight - Measured.height();
        const QRectF Lines = Metrics.boundingRect(QRectF(0, 0, Room - LayoutHeight, 10000),
                                                  Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, AText);
        LayoutWidth = Room;
        LayoutHeight = Lines.height() + Padding;
    }
    FToastText->setWordWrap(Wrapped);
    FToastLayout->resize(int(std::ceil(LayoutWidth)), int(std::ceil(LayoutHeight)));

    auto *Rectangle = static_cast<TToastRectangle *>(FToastRectangle);
    Rectangle->Color = ToQColor(ABackgroundColor);
    // The radius is 15 percent of a single-line toast's height even when wrapping makes the toast
    // taller, so a toast of several lines keeps the same corners: 0.15 × 36 = 5.4.
    Rectangle->RadiusX = 0.15 * std::min(LayoutHeight, 1.8 * Measured.height());
    Rectangle->RadiusY = Rectangle->RadiusX;
    // The layout keeps a padding of 5 around the label.
    Rectangle->setGeometry(FToastLayout->rect().adjusted(5, 5, -5, -5));
    FToastText->setGeometry(Rectangle->rect());

    QPalette Palette = FToastText->palette();
    Palette.setColor(QPalette::WindowText, ToQColor(AFontColor));
    FToastText->setPalette(Palette);
    FToastText->setText(AText);

    const qreal WindowHeight = FForm->height();
    // Lower leaves only the bottom fifth of the window to centre in, Upper only the top fifth, and
    // Centre all of it. In a 500-pixel window a lower toast is centred at y 450.
    FTopMargin = APosition == TToastPosition::Lower ? 0.8 * WindowHeight : 0;
    FBottomMargin = APosition == TToastPosition::Upper ? 0.8 * WindowHeight : 0;
    Arrange();

    // FadeIn and FLifetime start together, so the fade-in runs during the first 200 ms of the 2000
    // ms pause.
    FOpacity->setOpacity(0);
    auto *FadeIn = new QPropertyAnimation(FOpacity, "opacity", Main);
    FadeIn->setStartValue(0.0);
    FadeIn->setEndValue(1.0);
    FadeIn->setDuration(FadeMs);
    // The fade-out starts two seconds after the fade-in, both from now.
    FLifetime = new QSequentialAnimationGroup(Main);
    FLifetime->addPause(VisibleMs);
    FLifetime->addAnimation(FOpacityAnimation);
    connect(FLifetime, &QAbstractAnimation::finished, this, [this] {
        // Hiding takes the faded toast off the screen at once; the container itself is deleted
        // later, in the destructor.
        if (FMainLayout)
            FMainLayout->hide();
        deleteLater();
    });
    Main->show();
    Main->raise();
    FadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    FLifetime->start();
}

void TOneToast::Arrange()
{
    if (!FMainLayout || !FForm)
        return;
    // The container is reset to the window's full size, and the toast is centred in what the
    // margins leave. The margins keep the window height from when the toast was shown; only the
    // centring follows a resize.
    FMainLayout->setGeometry(FForm->rect());
    const QRectF Area = QRectF(FMainLayout->rect()).adjusted(0, FTopMargin, 0, -FBottomMargin);
    const QSize Size = FToastLayout->size();
    FToastLayout->move(int(std::lround(Area.center().x() - Size.width() / 2.0)),
                       int(std::lround(Area.center().y() - Size.height() / 2.0)));
}

bool TOneToast::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FForm && AEvent->type() == QEvent::Resize)
        Arrange();
    // The resize is only observed; returning the base result lets the window handle it as usual.
    return QObject::eventFilter(AWatched, AEvent);
}

void ShowToast(const QString &AText, float AFontSize, TToastPosition APosition,
               TAlphaColor ABackgroundColor, TAlphaColor AFontColor)
{
    // Not deleted here; the object frees itself through deleteLater.
    auto *Toast = new TOneToast;
    Toast->Toast(AText, AFontSize, APosition, ABackgroundColor, AFontColor);
}

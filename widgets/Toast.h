#pragma once
// Short notices: a rounded, coloured label that fades in over the active
// window (the main window when none is active), stays for two seconds, fades
// out and frees itself. Several toasts overlap in the same place.

#include "media/AlphaColor.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QSequentialAnimationGroup;
class QWidget;

// Where a toast stands in its window.
enum class TToastPosition { Centre, Upper, Lower };

class TOneToast : public QObject {
    Q_OBJECT
public:
    static constexpr int FadeMs = 200;
    static constexpr int VisibleMs = 2000;   // from the start until the fade-out begins
    static constexpr int NarrowMargin = 10;  // kept free on each side of a window too narrow for the line

    TOneToast();
    ~TOneToast() override;

    void Toast(const QString &AText, float AFontSize, TToastPosition APosition,
               TAlphaColor ABackgroundColor, TAlphaColor AFontColor);

    QWidget *Form() const { return FForm; }
    QWidget *ToastLayout() const { return FToastLayout; }

private:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void Arrange();

    QPointer<QWidget> FForm;
    QPointer<QWidget> FMainLayout;
    QWidget *FToastLayout = nullptr;
    QWidget *FToastRectangle = nullptr;
    QLabel *FToastText = nullptr;
    QGraphicsOpacityEffect *FOpacity = nullptr;
    QPropertyAnimation *FOpacityAnimation = nullptr;
    QSequentialAnimationGroup *FLifetime = nullptr;
    qreal FTopMargin = 0;
    qreal FBottomMargin = 0;
};

// Creates a toast and shows it; it frees itself when it has faded out.
void ShowToast(const QString &AText, float AFontSize, TToastPosition APosition,
               TAlphaColor ABackgroundColor, TAlphaColor AFontColor);

// The window used when no window is active. The shell registers its main
// window; until then the first visible top-level window is used.
void SetToastMainWindow(QWidget *AWindow);

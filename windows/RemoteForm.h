#pragma once
// A window that looks like a TV remote control. Every button stands for one
// remote key and reports the key's name ("VK_RED", "VK_0", ...) to whoever
// routes keys to the video window. The whole content scales with the window,
// which keeps the shape of its design and remembers its size.

#include <QWidget>
#include <functional>

class QTimer;
class TRemoteButton;

class TfrmRemote : public QWidget {
    Q_OBJECT
public:
    // The design client size; the window never grows beyond it and shrinks
    // to a quarter at most.
    static constexpr int DesignWidth = 269;
    static constexpr int DesignHeight = 658;
    static constexpr int TopStripHeight = 30;
    static constexpr int ResizeDelay = 100;   // ms of quiet before the shape is corrected

    using TOnButtonClick = std::function<void(TfrmRemote *ASender, const QString &AButton)>;

    explicit TfrmRemote(QWidget *AParent = nullptr);

    // The key name of a button tag; empty for tags without a key.
    static QString KeyName(int ATag);

    float DefaultRatio() const { return FDefaultRatio; }
    TRemoteButton *Button(const QString &AObjectName) const;

    // Raised on every button click with the key name (possibly empty); the
    // main window sets it each time it shows the remote.
    TOnButtonClick OnButtonClick;

signals:
    // The same report for Qt connections.
    void ButtonClick(const QString &AButton);

protected:
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void CreateLayout();
    void UpdateTranslation();
    void DoButtonClick();
    void DoResizeTimer();
    void RestoreSize();

    QWidget *layTop = nullptr;
    QWidget *layScaled = nullptr;
    QTimer *tmrResize = nullptr;
    float FDefaultRatio = 1;
    bool FResizeAttached = true;
    bool FActivated = false;
};

// The outer window rectangle that gives a client of width AClient.width() the
// ratio ARatio (width / height): the frame's extra height is kept, and the
// window moves up when its bottom would leave AWorkArea, never above its top.
// AFrame is the current outer rectangle, AClient the current client size.
QRect FitWindowToAspect(const QRect &AFrame, const QSize &AClient, double ARatio, const QRect &AWorkArea);

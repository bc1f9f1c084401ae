#pragma once
// A layout whose named children are shown in a transparent overlay that
// covers the host window and stays above its other children, including an
// embedded web view. The video window draws its on-screen display this way.
//
// The overlay is active while the layout sits, not hidden, in a window:
// then every child with an object name lives in the overlay and the overlay
// follows the window's size. Otherwise the children come back to the layout.
// Mouse and key events the overlay's children do not take go on to the host
// window, as they would without the overlay.

#include <QPointer>
#include <QWidget>

class TVirtualLayout : public QWidget {
    Q_OBJECT
public:
    explicit TVirtualLayout(QWidget *AParent = nullptr);
    ~TVirtualLayout() override;

    bool IsActive() const { return FActive; }
    QWidget *View() const { return FView; }

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void UpdateState();
    void Activate(QWidget *AHost);
    void Deactivate();
    void ResizeView();

    QPointer<QWidget> FView;
    QPointer<QWidget> FHost;
    bool FActive = false;
    bool FDestroying = false;
};

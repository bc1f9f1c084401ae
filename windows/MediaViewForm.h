#pragma once
// A small browser for the broadcasters' own catch-up portals, with back and
// forward. Closing it stops whatever the portal plays and only hides the
// window, so the next portal opens in the same window.

#include <QWidget>

class QAction;
class QLabel;
class QToolButton;
class QWebEngineView;

class TfrmMediaView : public QWidget {
    Q_OBJECT
public:
    static constexpr int TopBarHeight = 40;

    explicit TfrmMediaView(QWidget *AParent = nullptr);

    void LoadUrl(const QString &AUrl);

    QWebEngineView *Browser() const { return FBrowser; }
    QAction *BackAction() const { return actBack; }
    QAction *ForwardAction() const { return actForward; }
    QWidget *TopBar() const { return rectTop; }

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void CreateLayout();
    void UpdateTranslation();
    void UpdateActions();
    void DoLoadFinished();
    void DoLeaveFullScreen();
    void UpdateFullScreen();

    QWidget *rectTop = nullptr;
    QLabel *imgLumaroLogo = nullptr;
    QToolButton *btnBack = nullptr;
    QToolButton *btnNext = nullptr;
    QAction *actBack = nullptr;
    QAction *actForward = nullptr;
    // Escape, only while full screen, as in every browser.
    QAction *actLeaveFullScreen = nullptr;
    QWebEngineView *FBrowser = nullptr;
    // After a close the empty page must not stay reachable through "Zurück".
    bool FForgetHistory = false;
};

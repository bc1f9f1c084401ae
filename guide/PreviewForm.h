#pragma once
// The small pop-up beside the guide grid that shows the selected programme
// with its channel logo and picture, and offers to watch the channel or to
// record the programme. It closes as soon as another window is activated.

#include "data/EPGBuffer.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class TLogoArchive;

// The watch button's text: "Jetzt ansehen" for a programme running at ANow,
// otherwise the channel's name in double quotes and "ansehen".
QString PreviewWatchText(const TEPGItem &AItem, const QString &AChannelName, TDateTime ANow);
// Whether the programme can be recorded from the preview: its rights allow
// it, its channel is known, and it starts at ANow or later, or it started at
// most two hours ago on a channel that offers replay.
bool PreviewCanRecord(const TEPGItem &AItem, bool AChannelFound, bool AReplay, TDateTime ANow);

class TfrmPreview;
// Finds the open preview or makes one, fills it for AEvent of the grid
// ATimeline, places it with its left edge at AGlobalPos's x and its bottom at
// its y (kept on the screen), shows and activates it.
TfrmPreview *ShowEventPreview(QWidget *ATimeline, const TEPGItem &AEvent, const QPoint &AGlobalPos,
                              const TLogoArchive *ALogos);

class TfrmPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 560;
    static constexpr int ClientHeight = 315;
    static constexpr int CheckInterval = 200;
    // A window the user never activated (a window manager that refuses focus)
    // still goes away after this long.
    static constexpr uint64_t ActivationGraceMs = 1000;

    explicit TfrmPreview(QWidget *AParent = nullptr);
    ~TfrmPreview() override;

    // The open preview among the application's windows, or nullptr.
    static TfrmPreview *Find();

    // Fills the window for AItem of the grid ATimeline (a copy is kept);
    // nullptr empties it. The grid receives this window's key presses.
    void LoadContent(QWidget *ATimeline, const TEPGItem *AItem);
    bool HasItem() const { return FHasItem; }
    const TEPGItem &Item() const { return FEPGItem; }
    // The archive channel logos are read from (the main window's).
    void SetLogos(const TLogoArchive *ALogos) { FLogos = ALogos; }
    bool ShowPicture() const { return FShowPicture; }
    void SetShowPicture(bool AValue) { FShowPicture = AValue; }

    void Watch();
    void Record();

    // The main window's channel start and notice; a toast when no notice is set.
    std::function<void(int AChannelIndex, bool AForceNew)> OnLoadChannel;
    std::function<void(const QString &AMessage)> OnNotify;
    // Schedules a recording; the recorder directly when not set.
    std::function<bool(int64_t AChannelId, TDateTime AStartTime)> OnAddRecording;

    QLabel *imgBackground = nullptr;
    QLabel *imgOverlay = nullptr;
    QWidget *layLeft = nullptr;
    QLabel *imgpreview = nullptr;
    QLabel *lblDate = nullptr;
    QLabel *lblTime = nullptr;
    QWidget *layContent = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblEvent = nullptr;
    QLabel *lblDescription = nullptr;
    QWidget *rectBottom = nullptr;
    QPushButton *btnWatch = nullptr;
    QPushButton *btnRecord = nullptr;
    QTimer *tmrCheck = nullptr;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void keyReleaseEvent(QKeyEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    void CreateLayout();
    void UpdateTranslation();
    void PaintShading();
    void CheckActive();
    void ForwardKey(QKeyEvent *AEvent);
    // Fetches AUrl and shows it in ATarget unless the window was refilled or
    // closed meanwhile.
    void RequestPicture(const QString &AUrl, const TLogoArchive *ALogos, QLabel *ATarget);

    TEPGItem FEPGItem;
    bool FHasItem = false;
    QPointer<QWidget> FTimeline;
    bool FShowPicture = true;
    const TLogoArchive *FLogos = nullptr;
    // Raised by every refill and by closing: a picture answering an older
    // request is dropped.
    uint64_t FLoadToken = 0;
    bool FWasActive = false;
    bool FClosed = false;
    uint64_t FShownAt = 0;
};

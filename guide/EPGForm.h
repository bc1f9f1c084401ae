#pragma once
// The control centre: side menu, page title with the search box, and the
// pages (channel list, guide grid, the library pages and the saved smart-EPG
// searches). The main window hosts it for the whole run and tells it about
// changes through Update; everything it starts goes back through
// IControlCentreHost.
//
// Guide data kept here are copies (TEPGItem) taken from the store's
// snapshots, so a guide download never leaves the window pointing at freed
// events.

#include "data/EPGBuffer.h"
#include "guide/ControlCentreHost.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TBaseChannel;
class TChannelItem;
class TGIFImage;
class TTimeline;
class TTimelineItem;
class TfrmEPG;

// One row of the channel page.
struct TChannelRow {
    int ChannelIndex = -1;   // index in the channel list
    int64_t Id = -1;
    QString Name;
    QString Logo;
    QString LogoOnline;
    QString MediaView;       // broadcaster portal address, empty when none
};

class TChannelModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    void SetRows(std::vector<TChannelRow> ARows);
    const TChannelRow *Row(int AIndex) const;
    int Count() const { return static_cast<int>(FRows.size()); }

private:
    std::vector<TChannelRow> FRows;
};

// Paints a channel row: logo, favourite star, name, now-playing line and the
// portal button. The per-row lookups happen here, for painted rows only.
class TChannelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TChannelDelegate(TfrmEPG *AForm);
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

private:
    TfrmEPG *FForm;
};

// A page made elsewhere (library pages, smart-EPG editor) and what the
// control centre asks of it.
struct TPageHooks {
    std::function<void()> OnEnter;                   // the page became the current one
    std::function<void(const QString &)> OnSearch;   // Enter in the search box
};

// The saved smart-EPG searches as the side menu shows them.
struct TSmartEPGHooks {
    std::function<int()> Count;
    std::function<QString(int)> Title;
    std::function<void(const QString &)> Add;   // adds a saved search with that title
    std::function<void(int)> Load;              // shows that saved search in the editor
};

class TfrmEPG : public QWidget {
    Q_OBJECT
public:
    // Page indexes of tcMain.
    enum TPage { pgChannels = 0, pgGuide = 1, pgMediaview = 2, pgArchive = 3, pgRecordings = 4, pgSmartEPG = 5 };

    explicit TfrmEPG(IControlCentreHost *AHost, QWidget *AParent = nullptr);
    ~TfrmEPG() override;

    void Update(TUpdateInformation AInfo);
    void UpdateTranslation();
    // Replaces a non-recordable event by a recordable broadcast of the same
    // programme (same GnID, or else the same ExtRef) within its time span.
    void FindRecordableEvent(TEPGItem &AContent);

    // Puts a page made elsewhere in place of the placeholder at AIndex (2 to 5).
    void SetPage(int AIndex, QWidget *AWidget, const TPageHooks &AHooks);
    void SetSmartEPG(const TSmartEPGHooks &AHooks);
    // Rebuilds the side-menu entries of the saved searches; ADeleted selects
    // page 0 afterwards (the shown search may be gone).
    void RebuildSideBar(bool ADeleted);
    // The portal table's address for a channel (empty when none). Until the
    // portal table exists no channel gets a "Mediathek" button.
    void SetFindPortalAddress(std::function<QString(const TBaseChannel &)> ALookup);

    void SelectPage(int AIndex);
    int PageIndex() const;
    QString PageTitle() const;
    void FillChannels(bool AForce);
    void FillTimeline();
    // Enter in the search box with AText, for the current page.
    void FindText(const QString &AText);
    void ShowSpinner(bool AShow);
    bool SpinnerVisible() const;
    bool ShiftPressed() const { return FShiftPressed; }
    std::optional<TEPGItem> SelectedEPG() const { return FSelectedEPG; }

    // Channel page operations the mouse handlers run.
    // A click at APos (row coordinates) on row ARow: star and portal button.
    void ClickChannelRow(int ARow, const QPoint &APos);
    // A channel row dragged from ASource dropped on ATarget (-1: no row).
    bool DropChannel(int ASource, int ATarget);
    void PlayChannelRow(int ARow, bool AForceNew);
    void Record();

    TTimeline *Timeline() const { return FTimeline; }
    QListView *ChannelView() const { return lvMain; }
    TChannelModel *ChannelModel() const { return FChannelModel; }
    QLineEdit *SearchBox() const { return edSearch; }
    QPushButton *RecordButton() const { return btnRecord; }
    QListWidget *SideMenu() const { return lbMenu; }
    QLabel *EmptyChannelsLabel() const { return lblChannelsEmpty; }
    QLabel *EmptyGuideLabel() const { return lblGuideEmpty; }

    // For the row painter.
    bool FavoritesMode() const;
    QImage ChannelLogo(const TChannelRow &ARow);
    IControlCentreHost *Host() const { return FHost; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void CreateLayout();
    QWidget *CreateSideMenu();
    QWidget *CreateChannelPage();
    QWidget *CreateGuidePage();
    void CreateTimeline(QWidget *AParent);
    void CreateSmartEPG();
    void LoadBranding();
    QListWidgetItem *AddMenuEntry(const QString &AText, int AIcon, int APage);
    void PageChanged();
    void UpdatePageTitle();
    void ShowEmptyPages();
    bool HandleChannelViewEvent(QEvent *AEvent);
    bool HandleTitleEvent(QEvent *AEvent);
    void StartChannelDrag();
    void FindChannel(const QString &AText);
    void FindEPG(const QString &AText);
    void JumpToHour(int ATag);
    void DoOnSelected();
    void DoTimelineGetBitmap(TChannelItem *AChannel);
    void TimelineDblClick();
    // Plays the channel of the grid's selected programme, found by its id:
    // the grid is kept across a new line-up, so its row numbers may be old.
    void PlayTimelineSelection(bool AForceNew);
    void PlaceSpinner();

    IControlCentreHost *FHost;
    std::function<QString(const TBaseChannel &)> FFindPortalAddress;
    TSmartEPGHooks FSmartEPG;
    std::vector<TPageHooks> FPageHooks;
    TTimeline *FTimeline = nullptr;
    std::optional<TEPGItem> FSelectedEPG;
    float FMouseY = -1;
    bool FShiftPressed = false;
    TGIFImage *FGifImage = nullptr;
    int FSpinnerCount = 0;
    QListWidgetItem *FSmartEPGHeader = nullptr;
    TChannelModel *FChannelModel = nullptr;
    // Logos of the channel page by channel id; failed ones are not asked again.
    QCache<int64_t, QImage> FLogoCache{400};
    QSet<int64_t> FLogoPending;
    QSet<int64_t> FLogoFailed;
    // Rows of the guide waiting for a logo, by channel index; a refill of the
    // grid makes earlier answers stale.
    QSet<int> FTimelineLogoPending;
    int FTimelineFill = 0;
    bool FTranslated = false;
    // The line-up changed while another page was shown: the channel rows
    // name channels by their old positions and are built again on entry.
    bool FChannelRowsStale = false;

    QWidget *layDisplay = nullptr;
    QWidget *layMenu = nullptr;
    QLabel *imgLumaroLogo = nullptr;
    QListWidget *lbMenu = nullptr;
    QLabel *lblAccount = nullptr;
    QLabel *lblAccountValue = nullptr;
    QLabel *lblAccountExpires = nullptr;
    QWidget *rectTop = nullptr;
    QLabel *lblPage = nullptr;
    QWidget *rectSearch = nullptr;
    QLineEdit *edSearch = nullptr;
    QStackedWidget *tcMain = nullptr;
    QStackedWidget *stChannels = nullptr;
    QListView *lvMain = nullptr;
    QLabel *lblChannelsEmpty = nullptr;
    QStackedWidget *stGuide = nullptr;
    QWidget *tbEPG = nullptr;
    QWidget *layTimeline = nullptr;
    QLabel *lblGuideEmpty = nullptr;
    QPushButton *btnRecord = nullptr;
    QPushButton *btnNow = nullptr;
    std::vector<QPushButton *> FTimeButtons;
    QToolButton *btnAddSmartEPG = nullptr;
    QAction *actAllchannels = nullptr;
    QAction *actFavorites = nullptr;
    QListWidgetItem *lbiTV = nullptr;
    QListWidgetItem *lbiAllChannels = nullptr;
    QListWidgetItem *lbiGuide = nullptr;
    QListWidgetItem *lbiMediaview = nullptr;
    QListWidgetItem *lbiMovies = nullptr;
    QListWidgetItem *lbiRecordinglist = nullptr;
    std::vector<QString> FPageTexts;
};

#pragma once
// The control centre's library pages: the seven-day replay offer, the archive
// of finished network recordings and the list of scheduled ones with the
// account's recording quota. Playing is handed to the host as a TMediaInfo.

#include "playback/MediaInfo.h"
#include "platform/DateTime.h"
#include "services/Catchup.h"

#include <QDate>
#include <QLocale>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QLabel;
class QListView;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class TLibraryDelegate;
class TLibraryModel;

using TLoadMediaEvent = std::function<void(const TMediaInfo &AMediaInfo, bool AForceNew)>;

// The quota line of the recordings pages: "0%" for an account without minutes.
struct TQuotaView {
    int Maximum = 0;
    int Value = 0;
    QString Text;
};
TQuotaView RecordingQuota(int AAccountMinutes, int AAvailableMinutes);

// A replay day button's caption, "ddd, dd.mm" in ALocale's day names. The
// day name's own abbreviation dot is left out ("Fr, 11.12", not "Fr., 11.12").
QString ReplayDayCaption(const QDate &ADate, const QLocale &ALocale);

class TframeReplay : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 160;

    // AService: the replay source; a TCatchupView (which starts loading at
    // once) when absent.
    explicit TframeReplay(QWidget *AParent = nullptr, std::unique_ptr<TReplayService> AService = nullptr);
    ~TframeReplay() override;

    // Captions the date buttons and forgets a pending search (page entry).
    void EnterPage();
    // Filters the replay list by AText over every day.
    void Search(const QString &AText);
    void SetDayFilter(int ADay);
    int DayFilter() const { return FDayFilter; }
    void FillReplay();
    void SelectRow(int ARow);
    void PlaySelected(bool AForceNew);
    void UpdateTranslation();

    const TMediaInfo &MediaInfo() const { return FMediaInfo; }
    TLibraryModel *Rows() const { return FRows; }
    TReplayService *Service() const { return FReplayService.get(); }
    // Deliveries of the replay source taken so far.
    int Responses() const { return FResponses; }
    QString EmptyText() const;

    TLoadMediaEvent OnLoadMedia;

    std::array<QPushButton *, 7> FDays{};
    QListView *lvMediaview = nullptr;
    QLabel *lblEmpty = nullptr;

private:
    void CreateLayout();
    void ShowEmptyState(int AItems);

    std::unique_ptr<TReplayService> FReplayService;
    TLibraryModel *FRows = nullptr;
    TLibraryDelegate *FDelegate = nullptr;
    QStackedLayout *FStack = nullptr;
    TMediaInfo FMediaInfo;
    int FDayFilter = 0;
    QString FSearchFor;
    QString FLastSearch;
    int FResponses = 0;
};

class TframeRecordings : public QWidget {
    Q_OBJECT
public:
    enum class TKind { Archive, Scheduled };
    static constexpr int RowHeight = 160;

    TframeRecordings(TKind AKind, QWidget *AParent = nullptr);
    ~TframeRecordings() override;

    // Asks the recorder for the current list, then fills the page.
    void EnterPage();
    // The recorder's completion while the page is shown.
    void RecorderChanged();
    void FillRecordings();
    // Deletes the selected recording without asking.
    void DeleteSelected();
    void PlayRow(int ARow, bool AForceNew);
    void UpdateTranslation();

    TKind Kind() const { return FKind; }
    TLibraryModel *Rows() const { return FRows; }
    QString EmptyText() const;

    TLoadMediaEvent OnLoadMedia;
    std::function<void(const QString &AMessage)> OnNotify;

    QProgressBar *pgAvailable = nullptr;
    QLabel *lblPercentage = nullptr;
    QListView *lvList = nullptr;   // lvArchive or lvRecordings
    QPushButton *btnDelete = nullptr;
    QLabel *lblEmpty = nullptr;

private:
    void CreateLayout();
    void Notify(const QString &AMessage);

    TKind FKind;
    TLibraryModel *FRows = nullptr;
    TLibraryDelegate *FDelegate = nullptr;
    QStackedLayout *FStack = nullptr;
    bool FUnreachable = false;
};

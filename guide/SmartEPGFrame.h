#pragma once
// The smart-EPG page of the control centre: an expandable criteria editor
// over the result list of the saved search being shown, from which
// programmes are recorded. The saved searches live in "smartepg.db".

#include "data/SmartEPG.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QToolButton;
class TframeCriteria;
class TLibraryDelegate;
class TLibraryModel;

class TframeSmartEPG : public QWidget {
    Q_OBJECT
public:
    using TRebuildEvent = std::function<void(TframeSmartEPG *ASender, bool ADeleted)>;
    using TNotifyText = std::function<void(const QString &AMessage)>;
    static constexpr int TopHeight = 35;
    static constexpr int ResultRowHeight = 170;
    static constexpr int MaxVisibleRows = 4;

    // Loads the saved searches from "smartepg.db" in the data folder.
    explicit TframeSmartEPG(QWidget *AParent = nullptr);
    ~TframeSmartEPG() override;

    void Add(const QString &ATitle);
    void Delete(int AIndex);
    // Writes every saved search to "smartepg.db". A file that could not be
    // read completely at start-up is first kept beside it (see DamagedCopy).
    bool Update();
    void Load(int AIndex);
    QString GetItem(int AIndex) const;
    int Count() const { return FSmartEPG.Count(); }
    bool Available() const { return FCurrentList != nullptr; }
    int CurrentIndex() const;
    bool SmartEPGEditor() const;
    void SetSmartEPGEditor(bool AValue);
    // Selects the next result row (after the selected one) containing APhrase.
    void DoSearch(const QString &APhrase);
    void ShowResults();
    void UpdateTranslation();

    // The editor's operations behind its buttons.
    void SaveCriteria();
    void DeleteCurrent();
    // Records the programme of result row ARow.
    void RecordRow(int ARow);

    TframeCriteria *AddCriterion(TframeCriteria *AAfter = nullptr);
    void RemoveCriterion(TframeCriteria *ARow);
    const std::vector<TframeCriteria *> &CriteriaRows() const { return FCriteriaBuilder; }

    const TSearchList &SearchList() const { return FSmartEPG; }
    TLibraryModel *Results() const { return FResults; }
    // Where the damaged file was kept, empty when none was.
    QString DamagedCopy() const { return FDamagedCopy; }

    TRebuildEvent OnRebuildSideBar;
    // The main window's notice; a toast when not set.
    TNotifyText OnNotify;
    // Schedules a recording; the recorder directly when not set.
    std::function<bool(int64_t AChannelId, TDateTime AStartTime)> OnAddRecording;

    QToolButton *expCriteria = nullptr;
    QWidget *expBody = nullptr;
    QWidget *layTop = nullptr;
    QLineEdit *edCriteriaTitle = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnDelete = nullptr;
    QScrollArea *sbEPG = nullptr;
    QListView *lvEPG = nullptr;

private:
    void CreateLayout();
    void ArrangeCriteria();
    void ExpandChanged();
    void ClearCriteria();
    void Notify(const QString &AMessage);
    QString FileName() const;

    TSearchList FSmartEPG;
    TCriteriaList *FCurrentList = nullptr;
    std::vector<TframeCriteria *> FCriteriaBuilder;
    TLibraryModel *FResults = nullptr;
    TLibraryDelegate *FDelegate = nullptr;
    QWidget *FRowHost = nullptr;
    bool FLoadIncomplete = false;
    QString FDamagedCopy;
};

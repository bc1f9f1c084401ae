#pragma once
// One row of the smart-EPG editor: a property choice and, beside it, the
// value panel of that property, turned into a TCriteria and back.

#include "data/SmartEPG.h"

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

class TframeCriteria : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TframeCriteria *ASender)>;
    static constexpr int RowHeight = 35;
    static constexpr int MaxDurationMinutes = 600;

    explicit TframeCriteria(QWidget *AParent = nullptr);

    // Writes the row into ACriteria / shows ACriteria; nothing for nullptr.
    void Save(TCriteria *ACriteria) const;
    void Read(const TCriteria *ACriteria);
    // Every comparer to its first entry, "Ja", "ist".
    void Clear();
    void UpdateTranslation();

    TNotifyEvent OnAdd;
    TNotifyEvent OnDelete;

    QComboBox *cbProperty = nullptr;
    QWidget *pnlContent = nullptr;
    QWidget *pnlString = nullptr;
    QWidget *pnlTime = nullptr;
    QWidget *pnlInteger = nullptr;
    QWidget *pnlDate = nullptr;
    QWidget *pnlWeekDate = nullptr;
    QWidget *pnlChannel = nullptr;
    QWidget *pnlYesNo = nullptr;
    QComboBox *cbStringContain = nullptr;
    QLineEdit *edString = nullptr;
    QComboBox *cbTime = nullptr;
    QTimeEdit *edTimeFrom = nullptr;
    QLabel *lblTimeAnd = nullptr;
    QTimeEdit *edTimeTo = nullptr;
    QComboBox *cbInteger = nullptr;
    QSpinBox *edIntegerFrom = nullptr;
    QLabel *lblAndInteger = nullptr;
    QSpinBox *edIntegerTo = nullptr;
    QLabel *lblMin = nullptr;
    QComboBox *cbDays = nullptr;
    QDateEdit *dtStart = nullptr;
    QLabel *lblDateTill = nullptr;
    QDateEdit *dtEnd = nullptr;
    QLabel *lblWeekday = nullptr;
    std::array<QCheckBox *, 7> FWeekDays{};
    QComboBox *cbChannel = nullptr;
    QComboBox *cbChannels = nullptr;
    QComboBox *cbYesNo = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnDelete = nullptr;

    // The value panel shown for the current property.
    QWidget *VisiblePanel() const;

private:
    void CreateLayout();
    void PropertyChanged();
    void ShowPanel(QWidget *APanel);
    void UpdateSecondValues();
    void FillChannels();

    std::vector<QWidget *> FPanelList;
};

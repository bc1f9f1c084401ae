#pragma once
// Asks for the subscriber's federal state so the channel list can be ordered
// for it. The caller reads the choice from the text of cbRegion after OK.

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

class TfrmRegion : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRegion(QWidget *AParent = nullptr);

    void UpdateTranslation();
    QString RegionText() const;

    QComboBox *cbRegion = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void CreateLayout();

    bool FShownOnce = false;
    QLabel *imgHeader = nullptr;
    QLabel *lblSort = nullptr;
    QLabel *lblRegion = nullptr;
    QLabel *lblDescriptionSort = nullptr;
    QFrame *rectRegion = nullptr;
};

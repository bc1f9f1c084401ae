#pragma once
// The puzzle window hidden in the about window: one TSokobond filling it.
// Every window starts at the first level and frees itself when closed.

#include <QWidget>

class TSokobond;

class TfrmSokobond : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSokobond(QWidget *AParent = nullptr);

    TSokobond *Sokobond() const { return FSokobond; }

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void CreateLayout();
    void UpdateTranslation();

    TSokobond *FSokobond = nullptr;
};

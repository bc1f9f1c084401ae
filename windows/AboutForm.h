#pragma once
// The about window: logo, name and version over an evening landscape with a
// turning wind turbine, and the operator's terms of use. The seventh double
// click on the sun opens the molecule puzzle, and every further one another.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class TAboutLandscape;
class TAboutRotor;
class TAboutSun;
class TAboutGround;

class TfrmAbout : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 662;
    static constexpr int ClientHeight = 414;
    // Double clicks on the sun that only count; the next one opens the puzzle.
    static constexpr int SunClicksBeforePuzzle = 6;

    explicit TfrmAbout(QWidget *AParent = nullptr);

    // "Version " and the version compiled into the program.
    static QString VersionText();

    TAboutSun *Sun() const { return imgSun; }
    TAboutRotor *Rotor() const { return imgRotor; }
    QPropertyAnimation *RotorAnimation() const { return animRotor; }

    // What a double click on the sun does.
    void DoSunDoubleClick();

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void CreateLayout();
    void UpdateTranslation();
    void StartRotor();

    TAboutLandscape *imgBackground = nullptr;
    QPlainTextEdit *mmoImprint = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *lblAppname = nullptr;
    QLabel *lblVersion = nullptr;
    TAboutRotor *imgRotor = nullptr;
    TAboutSun *imgSun = nullptr;
    TAboutGround *imgGround = nullptr;
    QPropertyAnimation *animRotor = nullptr;
};

// The operator's terms of use shown in the about window.
QString AboutTermsText();

/*
 * Builds the fixed-size about window from painted parts and labels at fixed positions, fills in
 * their texts and starts an endless rotor animation. The landscape is the parent of the text and
 * logo widgets. The rotor, sun and ground are later siblings on the window, so they lie above the
 * landscape in that order. The ground is translucent and ignores the mouse, and it lies over the
 * lower parts of the sun and rotor. The sun counts its double clicks in its tag and then opens
 * puzzle windows.
 */
#include "windows/AboutForm.h"

#include "core/Globals.h"
#include "windows/AboutParts.h"
#include "windows/SokobondForm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>

namespace {

constexpr int LogoTop = 20;
constexpr int LogoSize = 55;
constexpr int GroundHeight = 78;
constexpr int RotorSize = 68;
// Used both by the landscape, which draws the mast up to it, and by the rotor widget, which is
// centred on it, so the blades and the mast meet.
constexpr QPointF RotorHub(627, 350);
// A setting sun left of the turbine, its shimmer behind the ground.
constexpr QRect SunPlace(548, 326, 25, 50);
// Between the version and the ground, so that neither covers the text.
constexpr QRect ImprintPlace(60, 126, 542, 192);
constexpr int RotorTurnMs = 15000;
constexpr QRgb LogoGlow = 0xC0FFFFFF;

} // namespace

QString TfrmAbout::VersionText()
{
    return QStringLiteral("Version ") + GetFileVersionText();
}

TfrmAbout::TfrmAbout(QWidget *AParent)
    : QWidget(AParent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    // The window is deleted when it closes, including when closed by Escape.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(ClientWidth, ClientHeight);
    // CreateLayout must run first, because UpdateTranslation and StartRotor use the widgets it
    // makes.
    CreateLayout();
    UpdateTranslation();
    StartRotor();
}

void TfrmAbout::CreateLayout()
{
    imgBackground = new TAboutLandscape(this);
    imgBackground->setGeometry(rect());
    imgBackground->SetHub(RotorHub);

    mmoImprint = new QPlainTextEdit(imgBackground);
    mmoImprint->setObjectName(QStringLiteral("mmoImprint"));
    mmoImprint->setReadOnly(true);
    mmoImprint->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A caret, so that the keyboard moves through the terms and screen readers
    // can read them line by line.
    mmoImprint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mmoImprint->setGeometry(ImprintPlace);

    imgLogo = new QLabel(imgBackground);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    // Centred horizontally at x = (662 − 55) / 2 = 303; the name and version labels follow at y 77
    // and y 103.
    imgLogo->setGeometry((ClientWidth - LogoSize) / 2, LogoTop, LogoSize, LogoSize);
    imgLogo->setScaledContents(true);
    imgLogo->setPixmap(QPixmap(QStringLiteral(":/pictures/logo.png")));
    AddHoverGlow(imgLogo, QColor::fromRgba(LogoGlow));

    lblAppname = new QLabel(imgBackground);
    lblAppname->setObjectName(QStringLiteral("lblAppname"));
    lblAppname->setAlignment(Qt::AlignCenter);
    lblAppname->setGeometry(0, LogoTop + LogoSize + 2, ClientWidth, 26);

    lblVersion = new QLabel(imgBackground);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignCenter);
    lblVersion->setGeometry(0, LogoTop + LogoSize + 28, ClientWidth, 18);

    imgRotor = new TAboutRotor(this);
    // A 68-pixel square around the hub: x = 627 − 34 = 593 and y = 350 − 34 = 316.
    imgRotor->setGeometry(int(RotorHub.x() - RotorSize / 2), int(RotorHub.y() - RotorSize / 2), RotorSize, RotorSize);

    imgSun = new TAboutSun(this);
    imgSun->setGeometry(SunPlace);
    imgSun->OnDoubleClick = [this] { DoSunDoubleClick(); };

    // Created after the sun and rotor, so it lies over their lower parts. It ignores the mouse, so
    // double clicks there still reach the sun.
    imgGround = new TAboutGround(this);
    imgGround->setGeometry(0, ClientHeight - GroundHeight, ClientWidth, GroundHeight);

    animRotor = new QPropertyAnimation(imgRotor, "Angle", this);
    animRotor->setDuration(RotorTurnMs);
    // A loop count of −1 repeats the turn without end.
    animRotor->setLoopCount(-1);
}

void TfrmAbout::UpdateTranslation()
{
    setWindowTitle(QStringLiteral("Über"));
    lblAppname->setText(QStringLiteral("Veltrax Lumaro Max"));
    lblVersion->setText(VersionText());
    mmoImprint->setPlainText(AboutTermsText());
    imgLogo->setAccessibleName(QStringLiteral("Lumaro Max"));
    mmoImprint->setAccessibleName(QStringLiteral("Nutzungsbedingungen"));
}

void TfrmAbout::keyPressEvent(QKeyEvent *AEvent)
{
    // Only a plain Escape closes the window; Escape with modifiers and all other keys go to the
    // base handler.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        AEvent->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

void TfrmAbout::StartRotor()
{
    // Each loop is one turn from the current angle to 360 degrees beyond it, taking 15000 ms. A
    // full turn looks the same as none, so restarting the loop shows no jump.
    const qreal start = imgRotor->Angle();
    animRotor->setStartValue(start);
    animRotor->setEndValue(start + 360);
    animRotor->start();
}

void TfrmAbout::DoSunDoubleClick()
{
    // Starting from 0, double clicks one to six raise the tag to 6. The seventh finds 6, which is
    // not below the limit, and opens a puzzle; the tag then stays at 6, so each later click opens
    // another.
    if (imgSun->Tag() < SunClicksBeforePuzzle) {
        imgSun->SetTag(imgSun->Tag() + 1);
        return;
    }
    // Owned by the application like every other window, so that closing the
    // about window leaves open puzzles alone.
    auto *puzzle = new TfrmSokobond();
    puzzle->show();
    puzzle->raise();
    puzzle->activateWindow();
}

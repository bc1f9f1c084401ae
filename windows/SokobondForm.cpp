/*
 * A top-level window holding one TSokobond with no margins. The window takes the keys itself:
 * arrow keys become move requests, Escape closes the window, 'r' restarts the level, and space
 * starts the next level only while the current one is won. Any other key goes to QWidget's default
 * handling.
 */
#include "windows/SokobondForm.h"

#include "windows/Sokobond.h"

#include <QKeyEvent>
#include <QVBoxLayout>

TfrmSokobond::TfrmSokobond(QWidget *AParent)
    : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSokobond"));
    // Closing with Escape therefore also deletes the window and its puzzle.
    setAttribute(Qt::WA_DeleteOnClose);
    CreateLayout();
    UpdateTranslation();
    resize(640, 480);
}

void TfrmSokobond::CreateLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSokobond = new TSokobond(this);
    // Keys belong to the window (restart, next level), not to the drawing.
    FSokobond->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(FSokobond);
    // Strong focus lets keyPressEvent receive keys from both clicks and Tab, since the child
    // control takes no focus.
    setFocusPolicy(Qt::StrongFocus);
}

void TfrmSokobond::UpdateTranslation()
{
    setWindowTitle(QStringLiteral("Sokobond"));
    FSokobond->setAccessibleName(QStringLiteral("Molekül-Puzzle"));
}

// Arrows are matched by key code. Restart and space are matched by the typed text, so 'r' and 'R'
// both restart.
void TfrmSokobond::keyPressEvent(QKeyEvent *AEvent)
{
    // The arrow keys move like clicks beside the player's atom, so that the
    // puzzle can be played without a mouse.
    static const struct {
        int Key;
        TSokobondDirection Direction;
    } arrows[] = {
        {Qt::Key_Left, TSokobondDirection::Left},
        {Qt::Key_Right, TSokobondDirection::Right},
        {Qt::Key_Up, TSokobondDirection::Up},
        {Qt::Key_Down, TSokobondDirection::Down},
    };
    for (const auto &arrow : arrows) {
        if (AEvent->key() == arrow.Key) {
            FSokobond->RequestMove(arrow.Direction);
            AEvent->accept();
            return;
        }
    }
    const QString text = AEvent->text();
    if (AEvent->key() == Qt::Key_Escape) {
        close();
    } else if (text.compare(QLatin1String("r"), Qt::CaseInsensitive) == 0) {
        FSokobond->Reset();
    } else if (text == QLatin1String(" ") && FSokobond->Win()) {
        FSokobond->NextLevel();
    } else {
        // Unhandled keys return before accept, so they stay available to the default handling.
        QWidget::keyPressEvent(AEvent);
        return;
    }
    AEvent->accept();
}

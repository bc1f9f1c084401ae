#include "windows/SokobondForm.h"

#include "windows/Sokobond.h"

#include <QKeyEvent>
#include <QVBoxLayout>

TfrmSokobond::TfrmSokobond(QWidget *AParent)
    : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSokobond"));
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
    setFocusPolicy(Qt::StrongFocus);
}

void TfrmSokobond::UpdateTranslation()
{
    setWindowTitle(QStringLiteral("Sokobond"));
}

void TfrmSokobond::keyPressEvent(QKeyEvent *AEvent)
{
    const QString text = AEvent->text();
    if (text.compare(QLatin1String("r"), Qt::CaseInsensitive) == 0) {
        FSokobond->Reset();
    } else if (text == QLatin1String(" ") && FSokobond->Win()) {
        FSokobond->NextLevel();
    } else {
        QWidget::keyPressEvent(AEvent);
        return;
    }
    AEvent->accept();
}

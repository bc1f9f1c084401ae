/*
 * Builds a fixed-size dialog that stays on top, offers the federal states in a combo box and hands
 * back the chosen name as text. The constructor lays out the header, the two labels, the framed
 * combo row and the button row, then fills the combo in state-index order and selects the first
 * entry. The captions and accessible names are set on the first show rather than in the
 * constructor. OK and Cancel go straight to accept and reject, and RegionText then reports the
 * current choice.
 */
#include "windows/RegionForm.h"
#include "windows/DialogHeader.h"

#include "data/RegionOrder.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// TextMargin is the shared left and right inset of the description, the combo row and the button
// row, so all three line up.
constexpr int ClientWidth = 455;
constexpr int ClientHeight = 353;
constexpr int TextMargin = 30;
} // namespace

TfrmRegion::TfrmRegion(QWidget *AParent)
    : QDialog(AParent)
{
    setObjectName(QStringLiteral("frmRegion"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Region"));
    // The fixed size together with MSWindowsFixedSizeDialogHint leaves the user no way to resize
    // the dialog.
    setFixedSize(ClientWidth, ClientHeight);
    CreateLayout();
    // Item i holds FederalStateName(i), so the combo index equals the state index; RegionText
    // reports the name, not the index.
    for (int i = 0; i < FederalStateCount; ++i)
        cbRegion->addItem(FederalStateName(i));
    cbRegion->setCurrentIndex(0);
}

void TfrmRegion::CreateLayout()
{
    auto *lay = new QVBoxLayout(this);
    // No top or side margins, so the header spans the full width; only the bottom keeps 16 pixels
    // below the buttons.
    lay->setContentsMargins(0, 0, 0, 16);
    lay->setSpacing(10);

    imgHeader = CreateDialogHeader(this);
    lay->addWidget(imgHeader);

    lblSort = new QLabel(this);
    lblSort->setObjectName(QStringLiteral("lblSort"));
    lblSort->setAlignment(Qt::AlignCenter);
    lay->addWidget(lblSort);

    lblDescriptionSort = new QLabel(this);
    lblDescriptionSort->setObjectName(QStringLiteral("lblDescriptionSort"));
    lblDescriptionSort->setAlignment(Qt::AlignCenter);
    lblDescriptionSort->setWordWrap(true);
    lblDescriptionSort->setContentsMargins(TextMargin, 0, TextMargin, 0);
    lay->addWidget(lblDescriptionSort);

    rectRegion = new QFrame(this);
    rectRegion->setObjectName(QStringLiteral("rectRegion"));
    auto *box = new QHBoxLayout(rectRegion);
    box->setContentsMargins(8, 6, 8, 6);
    // Names the box for the eye and, as its buddy, for screen readers.
    lblRegion = new QLabel(rectRegion);
    lblRegion->setObjectName(QStringLiteral("lblRegion"));
    box->addWidget(lblRegion);
    cbRegion = new QComboBox(rectRegion);
    cbRegion->setObjectName(QStringLiteral("cbRegion"));
    // Stretch 1 gives the combo all of the row that the label leaves over.
    box->addWidget(cbRegion, 1);
    lblRegion->setBuddy(cbRegion);
    auto *boxRow = new QHBoxLayout();
    boxRow->setContentsMargins(TextMargin, 0, TextMargin, 0);
    boxRow->addWidget(rectRegion);
    lay->addLayout(boxRow);
    // The stretch takes the spare height of the fixed dialog and pushes the buttons to the bottom.
    lay->addStretch(1);

    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Without autoDefault, Cancel does not become the default when it has focus, so Enter still
    // goes to OK.
    btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(TextMargin, 0, TextMargin, 0);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOk);
    lay->addLayout(buttons);

    // The keyboard starts on the choice; Enter confirms it, Escape cancels.
    setTabOrder(cbRegion, btnOk);
    setTabOrder(btnOk, btnCancel);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmRegion::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    cbRegion->setFocus();
    // The focus moves to the combo on every show, but the texts are set only once; until the first
    // show all captions are empty.
    if (FShownOnce)
        return;
    FShownOnce = true;
    UpdateTranslation();
}

void TfrmRegion::UpdateTranslation()
{
    lblSort->setText(QStringLiteral("Senderliste sortieren"));
    lblDescriptionSort->setText(QStringLiteral(
        "Durch die Angabe des Bundeslandes können wir die Liste an die regional verfügbaren Sender anpassen und "
        "Ihnen eine maßgeschneiderte Senderauswahl präsentieren."));
    btnOk->setText(QStringLiteral("Ok"));
    btnCancel->setText(QStringLiteral("Abbrechen"));
    // Screen readers name the controls by their purpose, not by their caption.
    lblRegion->setText(QStringLiteral("Bundesland"));
    cbRegion->setAccessibleName(QStringLiteral("Bundesland"));
    // This reuses the description label's text, so it must come after that label's setText above.
    cbRegion->setAccessibleDescription(lblDescriptionSort->text());
    btnOk->setAccessibleName(QStringLiteral("Senderliste für das Bundesland sortieren"));
    btnCancel->setAccessibleName(QStringLiteral("Abbrechen, Reihenfolge des Senderpakets behalten"));
}

// If FederalStateCount were zero the combo would stay empty and this would return an empty string.
QString TfrmRegion::RegionText() const
{
    return cbRegion->currentText();
}

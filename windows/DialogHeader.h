#pragma once
// The logo band at the top of the program's small dialogs (login, region).

class QLabel;
class QWidget;

// A centred logo label of the band's fixed height, named "imgHeader" for the
// style sheet.
QLabel *CreateDialogHeader(QWidget *AParent);

#pragma once
// The program's look: one dark style sheet (resources/style/lumaro.qss) and
// the palette it is written in. Custom-painted widgets take their colours from
// the same palette, so a colour is named once.

#include <QColor>
#include <QString>

class QApplication;

namespace Style {

// The palette. Names match the "@Name" placeholders of the style sheet.
enum class TColor {
    Window,             // window backgrounds
    Panel,              // lists, side menus, grid background
    PanelAlt,           // alternate rows
    Field,              // edits
    Button,
    Hover,
    Pressed,
    Border,
    Accent,             // selection, focus, progress
    AccentDim,
    Text,
    TextBright,
    TextDim,
    TextDisabled,
    Good,
    Warning,
    Error,
    ScrollHandle,
    ScrollHandleHover,
    Well,               // the dark boxes that hold a dialog's edits (login, region)
    Count
};

QColor Color(TColor AColor);
// "#rrggbb" of a palette colour.
QString ColorName(TColor AColor);

// The style sheet with every "@Name" replaced by its colour; empty when the
// resource is missing.
QString StyleSheet();
// Sets the dark style sheet and a matching palette on the application.
void Apply(QApplication &AApplication);

} // namespace Style

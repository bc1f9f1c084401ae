/*
 * Maps each TColor to a fixed RGB value and turns palette entries into QColor or "#rrggbb"
 * strings. StyleSheet expands the style sheet resource by putting those colours in place of its
 * "@Name" placeholders. Apply builds a QPalette from the same table and then installs the expanded
 * sheet, so widgets painted from the palette and widgets styled by the sheet agree.
 */
#include "widgets/Style.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace Style {

namespace {

// Name is the placeholder without its leading '@'; StyleSheet adds the '@' when it searches the
// sheet.
struct TNamedColor {
    const char *Name;
    QRgb Value;
};

// In TColor's order.
constexpr std::array<TNamedColor, static_cast<size_t>(TColor::Count)> Palette{{
    {"Window", 0x16191e},
    {"Panel", 0x1e2228},
    {"PanelAlt", 0x23282f},
    {"Field", 0x262b32},
    {"Button", 0x2a3038},
    {"Hover", 0x343b45},
    {"Pressed", 0x20252c},
    {"Border", 0x2c323a},
    {"Accent", 0x2f6fb7},
    {"AccentDim", 0x234f80},
    {"Text", 0xe6e8eb},
    {"TextBright", 0xffffff},
    {"TextDim", 0x9aa1aa},
    {"TextDisabled", 0x5d646d},
    {"Good", 0x7fd18b},
    {"Warning", 0xf0a35e},
    {"Error", 0xe5534b},
    {"ScrollHandle", 0x3a414b},
    {"ScrollHandleHover", 0x4b5460},
    {"Well", 0x131313},
}};

} // namespace

QColor Color(TColor AColor)
{
    // An index outside the table, such as TColor::Count itself, gives a default-constructed,
    // invalid QColor instead of reading past the array.
    const auto index = static_cast<size_t>(AColor);
    return index < Palette.size() ? QColor(Palette[index].Value) : QColor();
}

QString ColorName(TColor AColor)
{
    return Color(AColor).name();
}

QString StyleSheet()
{
    QFile file(QStringLiteral(":/style/lumaro.qss"));
    // A resource that cannot be opened gives an empty string, and Apply installs that as the
    // application's style sheet.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString sheet = QString::fromUtf8(file.readAll());
    // Longer names first, so "@TextDim" is not taken for "@Text" + "Dim".
    std::array<size_t, Palette.size()> order{};
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indices by name length puts "ScrollHandleHover" (17 characters) before
    // "ScrollHandle" (12), so the longer placeholder is replaced whole before the shorter one can
    // take its prefix. Names of equal length cannot be prefixes of one another, so the unstable
    // sort's order among them does not matter.
    std::sort(order.begin(), order.end(), [](size_t A, size_t B) {
        return qstrlen(Palette[A].Name) > qstrlen(Palette[B].Name);
    });
    for (size_t i : order)
        sheet.replace(QLatin1Char('@') + QLatin1String(Palette[i].Name), QColor(Palette[i].Value).name());
    return sheet;
}

void Apply(QApplication &AApplication)
{
    // Every role is set for all colour groups at once, except disabled text, button text and
    // window text, which get TextDisabled. The palette goes in before the sheet, and both come
    // from the same table.
    QPalette palette;
    palette.setColor(QPalette::Window, Color(TColor::Window));
    palette.setColor(QPalette::WindowText, Color(TColor::Text));
    palette.setColor(QPalette::Base, Color(TColor::Panel));
    palette.setColor(QPalette::AlternateBase, Color(TColor::PanelAlt));
    palette.setColor(QPalette::Text, Color(TColor::Text));
    palette.setColor(QPalette::Button, Color(TColor::Button));
    palette.setColor(QPalette::ButtonText, Color(TColor::Text));
    palette.setColor(QPalette::Highlight, Color(TColor::Accent));
    palette.setColor(QPalette::HighlightedText, Color(TColor::TextBright));
    palette.setColor(QPalette::ToolTipBase, Color(TColor::Panel));
    palette.setColor(QPalette::ToolTipText, Color(TColor::Text));
    palette.setColor(QPalette::PlaceholderText, Color(TColor::TextDim));
    palette.setColor(QPalette::Disabled, QPalette::Text, Color(TColor::TextDisabled));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Color(TColor::TextDisabled));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Color(TColor::TextDisabled));
    AApplication.setPalette(palette);
    AApplication.setStyleSheet(StyleSheet());
}

} // namespace Style

#pragma once
// Colours as 32-bit values: alpha in the top byte, then red, green, blue. The
// layout is that of QRgb, so a value can be written into an ARGB32 QImage as is.

#include <QColor>
#include <QtGlobal>

using TAlphaColor = quint32;

inline QColor ToQColor(TAlphaColor AColor)
{
    return QColor::fromRgba(AColor);
}

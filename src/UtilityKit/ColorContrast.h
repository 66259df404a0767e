#pragma once
// Text colours over colours the program does not choose: captured colour items and the colours inside captured
// rich text.
#include <QColor>

// BT.601 luma of red, green and blue at or above the threshold. A colour without components (invalid) is
// not light.
bool isLight(const QColor &color, double threshold);
// Dark grey over a colour that is light at 0.5, light grey otherwise.
QColor contrastingGray(const QColor &color);
// Every colour component replaced by one minus itself, alpha kept; an invalid colour stays invalid.
QColor inverted(const QColor &color);

// The relative luminance of a colour (sRGB, 0 for black to 1 for white), and the contrast ratio of two colours as
// readability guidelines measure it (1 to 21).
double relativeLuminance(const QColor &color);
double contrastRatio(const QColor &a, const QColor &b);

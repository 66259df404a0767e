#pragma once
// Colours from stored numbers and texts, and the brightness tests that pick text colours over them.
#include <QColor>
#include <QString>

// Red in bits 16-23, green 8-15, blue 0-7; higher bits ignored; opaque.
QColor colorFromRgbHex(quint32 rgbHex);
// Trimmed text with an optional leading "#", scanned as one hexadecimal number; opaque black when none scans.
QColor colorFromHexString(const QString &text);
// Brightness above 0.8: the grey value of a grey colour, otherwise the mean of red, green and blue.
bool isLight(const QColor &color);
// Each channel plus (or minus) the amount, not clamped beyond the representable range; opaque.
QColor lighter(const QColor &color, double amount);
QColor darker(const QColor &color, double amount);

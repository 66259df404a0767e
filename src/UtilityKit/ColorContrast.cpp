/*
 * Rates how light a colour is, by weighted brightness or by sRGB luminance, and derives greys and
 * contrast from that; alpha plays no part in either measure.
 */
#include "UtilityKit/ColorContrast.h"

#include <algorithm>
#include <cmath>

bool isLight(const QColor &color, double threshold)
{
    if (!color.isValid())
        return false;
    const QColor rgb = color.toRgb();
    // The weights add up to 1000, so the result runs from 0 to 1: pure yellow gives 0.886, pure
    // blue 0.114.
    const double brightness = (299 * rgb.redF() + 587 * rgb.greenF() + 114 * rgb.blueF()) / 1000;
    return brightness >= threshold;
}

QColor contrastingGray(const QColor &color)
{
    return isLight(color, 0.5) ? QColor(Qt::darkGray) : QColor(Qt::lightGray);
}

QColor inverted(const QColor &color)
{
    if (!color.isValid())
        return color;
    const QColor rgb = color.toRgb();
    return QColor::fromRgbF(1 - rgb.redF(), 1 - rgb.greenF(), 1 - rgb.blueF(), rgb.alphaF());
}

double relativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double x = relativeLuminance(a), y = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero; black and white give 1.05 / 0.05 = 21, in either
    // order.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

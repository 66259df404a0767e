#include "UtilityKit/ColorContrast.h"

bool isLight(const QColor &color, double threshold)
{
    if (!color.isValid())
        return false;
    const QColor rgb = color.toRgb();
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

/*
 * Decides from the first character's colours how to recolour a whole text for the panel.
 * adaptedForPanel changes a copy: it may replace the background, or in the dark look set a white
 * foreground or background. The other two functions only read colours and leave the text as it is.
 */
#include "App/Panel/AttributedString+Panel.h"

#include "UtilityKit/ColorContrast.h"

namespace {

constexpr double kLightThreshold = 0.5;

void setForeground(AttributedString &text, const QColor &color)
{
    text.updateAttributes(0, text.length(), [&](TextAttributes &attributes) { attributes.foregroundColor = color; });
}

void setBackground(AttributedString &text, const QColor &color)
{
    text.updateAttributes(0, text.length(), [&](TextAttributes &attributes) { attributes.backgroundColor = color; });
}

} // namespace

AttributedString adaptedForPanel(const AttributedString &text, bool darkAppearance, bool removeParagraphStyle)
{
    Q_UNUSED(removeParagraphStyle)
    if (text.isEmpty())
        return text;
    AttributedString adapted = text;
    // A copy taken before any change: foreground and background refer to it, so the checks below
    // still see the original colours after setBackground.
    const TextAttributes first = text.attributesAt(0);
    const QColor &foreground = first.foregroundColor;
    const QColor &background = first.backgroundColor;
    // Text in the colour of its own background is invisible whatever the panel looks like.
    if (foreground.isValid() && background.isValid() && foreground == background)
        setBackground(adapted, inverted(foreground));
    if (!darkAppearance)
        return adapted;
    // Text with a background of its own brings its contrast with it.
    if (background.isValid())
        return adapted;
    // Reached only without a background: uncoloured text turns white, a dark foreground keeps its
    // colour on a white background, and a light one stays as it is.
    if (!foreground.isValid())
        setForeground(adapted, Qt::white);
    else if (!isLight(foreground, kLightThreshold))
        setBackground(adapted, Qt::white);
    return adapted;
}

std::optional<QColor> firstBackgroundColor(const AttributedString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QColor color = text.attributesAt(0).backgroundColor;
    if (!color.isValid())
        return std::nullopt;
    return color;
}

bool hasLightForeground(const AttributedString &text)
{
    if (text.isEmpty())
        return true;
    const QColor color = text.attributesAt(0).foregroundColor;
    return !color.isValid() || isLight(color, kLightThreshold);
}

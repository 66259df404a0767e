#pragma once
// Stored rich text keeps the colours of the program it came from; these functions adapt them to the panel's
// light or dark look so the text stays readable, and answer the two questions the cells ask about the result.
// Every decision reads the first character only; every change covers the whole text.
#include "TavrelinKit/AttributedString.h"

#include <QColor>
#include <optional>

// A copy adapted to the panel. Empty text comes back as it is. The text carries no paragraph styles of its own
// (alignment follows each paragraph's direction), so removeParagraphStyle leaves nothing more to remove.
AttributedString adaptedForPanel(const AttributedString &text, bool darkAppearance, bool removeParagraphStyle);
// The first character's background colour; none for empty text or one without a background.
std::optional<QColor> firstBackgroundColor(const AttributedString &text);
// False only when the first character has a foreground colour that is not light.
bool hasLightForeground(const AttributedString &text);

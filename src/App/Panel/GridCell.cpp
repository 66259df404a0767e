/*
 * Lays out and draws the inside of one tile with the painting helpers of ItemBaseCell. paintBody
 * draws the title line first, then a thumbnail or placeholder if there is one, and otherwise the
 * text, cut to a number of lines that depends on the tile's height.
 */
#include "App/Panel/GridCell.h"

#include <QPainter>
#include <cmath>

GridCell::GridCell(QObject *parent) : ItemBaseCell(parent) {}

int GridCell::maximumNumberOfLines(double height)
{
    // A height of 180 gives 7.2 and so 7 lines; 60 gives 2.4, which falls to the minimum of 2.
    const double lines = std::round(height / 25.0);
    if (lines < 3)
        return 2;
    if (lines > 20)
        return 20;
    return int(lines);
}

ItemBaseCell::Content GridCell::configure(const PasteItemFields &item, const QPalette &palette) const
{
    return configureContent(item, palette, false);
}

QRect GridCell::titleRect(const QRect &contentRect, const QStyleOptionViewItem &option) const
{
    return titleLine(contentRect, contentRect.left() + 15, option);
}

void GridCell::paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                         const QStyleOptionViewItem &option, const Colors &colors) const
{
    const QRect title = paintTitleLine(painter, contentRect, content, option, colors);
    if (paintThumbnailOrPlaceholder(painter, contentRect, content, option, colors))
        return;
    // The text starts under the title line whether or not there is a title, and fills the tile.
    const QRect text(contentRect.left() + 15, title.bottom() + 1 + 10, contentRect.width() - 35,
                     contentRect.bottom() - 20 - title.bottom() - 10);
    // Counted from the whole tile, not from the shorter text rectangle.
    const int lines = maximumNumberOfLines(contentRect.height());
    if (content.richText)
        paintRichText(painter, text, *content.richText, option.font, colors.text, lines, false);
    else
        paintTextLines(painter, text, content.text, textFont(content, option.font), textColor(content, colors), lines,
                       false);
}

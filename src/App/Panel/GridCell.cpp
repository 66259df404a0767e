#include "App/Panel/GridCell.h"

#include <QPainter>
#include <cmath>

GridCell::GridCell(QObject *parent) : ItemBaseCell(parent) {}

int GridCell::maximumNumberOfLines(double height)
{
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
    const QFontMetrics metrics(titleFont(option.font));
    const QRect time = timeLabelRect(contentRect, QStringLiteral("00:00"), option.font);
    return QRect(contentRect.left() + 15, contentRect.top() + 10, time.left() - 20 - contentRect.left() - 15,
                 metrics.height());
}

void GridCell::paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                         const QStyleOptionViewItem &option, const Colors &colors) const
{
    QRect title = titleRect(contentRect, option);
    if (!content.timeLabel.isEmpty())
        title.setRight(timeLabelRect(contentRect, content.timeLabel, option.font).left() - 20);
    if (content.hasTitle)
        paintTitle(painter, title, content.title, titleFont(option.font), colors.text);
    if (!content.thumbnail.isNull()) {
        paintThumbnail(painter, contentRect.adjusted(20, 20, -20, -20), content.thumbnail, content.hasTitle);
        return;
    }
    if (content.placeholder) {
        paintPlaceholder(painter, contentRect, option.font, colors.secondaryText);
        return;
    }
    // The text starts under the title line whether or not there is a title, and fills the tile.
    const QRect text(contentRect.left() + 15, title.bottom() + 1 + 10, contentRect.width() - 35,
                     contentRect.bottom() - 20 - title.bottom() - 10);
    const int lines = maximumNumberOfLines(contentRect.height());
    if (content.richText)
        paintRichText(painter, text, *content.richText, option.font, colors.text, lines, false);
    else
        paintTextLines(painter, text, content.text, textFont(content, option.font), textColor(content, colors), lines,
                       false);
}

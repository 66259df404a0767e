/*
 * Turns an item's fields into a cell's content and paints it. configure() settles on one body at
 * most, and paintBody() draws the title line first because its bottom edge decides where the text
 * begins.
 */
#include "App/Panel/PlainTextCell.h"

#include "App/Panel/TimeUtility.h"

#include <QPainter>

PlainTextCell::PlainTextCell(QObject *parent) : ItemBaseCell(parent) {}

ItemBaseCell::Content PlainTextCell::configure(const PasteItemFields &item, const QPalette &) const
{
    Content content;
    content.title = item.title;
    content.hasTitle = !item.title.isEmpty();
    // The first match wins: a thumbnail hides the text, and a null text leads on to the
    // placeholder test, while an empty but non-null one does not.
    if (item.hasThumbnail)
        content.thumbnail = item.thumbnail;
    else if (!item.text.isNull())
        content.text = item.text;
    else if (item.hasNoContent)
        content.placeholder = true;
    if (item.timestamp.isValid())
        content.timeLabel = TimeUtility::shared().timeString(item.timestamp);
    return content;
}

QRect PlainTextCell::titleRect(const QRect &contentRect, const QStyleOptionViewItem &option) const
{
    return titleLine(contentRect, contentRect.left() + 20, option);
}

void PlainTextCell::paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                              const QStyleOptionViewItem &option, const Colors &colors) const
{
    const QRect title = paintTitleLine(painter, contentRect, content, option, colors);
    if (paintThumbnailOrPlaceholder(painter, contentRect, content, option, colors))
        return;
    // Runs to the content's last row: with title bottom 29 and content bottom 99, top is 35 and
    // height 65.
    const QRect text = content.hasTitle ? QRect(contentRect.left() + 20, title.bottom() + 1 + 5,
                                                contentRect.width() - 40, contentRect.bottom() - title.bottom() - 5)
                                        : contentRect.adjusted(20, 0, -20, 0);
    paintTextLines(painter, text, content.text, option.font, colors.text, textMaximumLines, !content.hasTitle);
}

#include "App/Panel/PlainTextCell.h"

#include "App/Panel/TimeUtility.h"

#include <QPainter>

PlainTextCell::PlainTextCell(QObject *parent) : ItemBaseCell(parent) {}

ItemBaseCell::Content PlainTextCell::configure(const PasteItemFields &item, const QPalette &) const
{
    Content content;
    content.title = item.title;
    content.hasTitle = !item.title.isEmpty();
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
    const QFontMetrics metrics(titleFont(option.font));
    const QRect time = timeLabelRect(contentRect, QStringLiteral("00:00"), option.font);
    return QRect(contentRect.left() + 20, contentRect.top() + 10, time.left() - 20 - contentRect.left() - 20,
                 metrics.height());
}

void PlainTextCell::paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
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
    const QRect text = content.hasTitle ? QRect(contentRect.left() + 20, title.bottom() + 1 + 5,
                                                contentRect.width() - 40, contentRect.bottom() - title.bottom() - 5)
                                        : contentRect.adjusted(20, 0, -20, 0);
    paintTextLines(painter, text, content.text, option.font, colors.text, textMaximumLines, !content.hasTitle);
}

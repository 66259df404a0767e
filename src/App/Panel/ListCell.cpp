/*
 * Paints one list row from fixed offsets: iconRect places the icon at the left, and the title,
 * text and thumbnail are measured from its right edge. The title is painted before the body is
 * chosen, because plain and rich text start under the rectangle it returns. The body is then one
 * of four, tried in this order: thumbnail, placeholder, rich text, plain text.
 */
#include "App/Panel/ListCell.h"

#include <QPainter>

ListCell::ListCell(QObject *parent) : ItemBaseCell(parent) {}

ItemBaseCell::Content ListCell::configure(const PasteItemFields &item, const QPalette &palette) const
{
    return configureContent(item, palette, true);
}

QRect ListCell::iconRect(const QRect &contentRect)
{
    // QRect's centre rounds down, hence the + 1: in a row of top 0 and height 80 the centre is 39,
    // so the icon starts at 24 and leaves 24 pixels above and below.
    return QRect(contentRect.left() + 20, contentRect.center().y() - iconSize / 2 + 1, iconSize, iconSize);
}

QRect ListCell::titleRect(const QRect &contentRect, const QStyleOptionViewItem &option) const
{
    return titleLine(contentRect, iconRect(contentRect).right() + 1 + 15, option);
}

void ListCell::paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                         const QStyleOptionViewItem &option, const Colors &colors) const
{
    const QRect icon = iconRect(contentRect);
    if (!content.icon.isNull()) {
        QSize size = content.icon.size();
        size.scale(icon.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(icon.center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, content.icon);
    }
    const QRect title = paintTitleLine(painter, contentRect, content, option, colors);

    if (!content.thumbnail.isNull()) {
        const QRect room(icon.right() + 1 + 20, contentRect.top() + 20, contentRect.right() - 20 - icon.right() - 20,
                         contentRect.height() - 40);
        // Centred in the row, but never over the icon.
        QRect centred = room;
        // The half-width that fits on the tighter side of the row's centre. For a row 400 wide at
        // left 0, room runs from 72 to 379 and the centre is 199, so half is min(127, 180) = 127
        // and the thumbnail gets 72 to 325. In a row too narrow for this, half is not positive and
        // room is used as it is.
        const int half = std::min(contentRect.center().x() - room.left(), room.right() - contentRect.center().x());
        if (half > 0)
            centred = QRect(contentRect.center().x() - half, room.top(), 2 * half, room.height());
        paintThumbnail(painter, centred, content.thumbnail, content.hasTitle);
        return;
    }
    if (content.placeholder) {
        paintPlaceholder(painter, contentRect, option.font, colors.secondaryText);
        return;
    }
    const int left = icon.right() + 1 + 15;
    const int right = contentRect.right() - 20;
    const QRect text =
        content.hasTitle ? QRect(left, title.bottom() + 1 + 5, right - left, contentRect.bottom() - title.bottom() - 5)
                         : QRect(left, contentRect.top(), right - left, contentRect.height());
    if (content.richText)
        paintRichText(painter, text, *content.richText, option.font, colors.text, textMaximumLines, !content.hasTitle);
    else
        paintTextLines(painter, text, content.text, textFont(content, option.font), textColor(content, colors),
                       textMaximumLines, !content.hasTitle);
}

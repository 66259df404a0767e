#include "App/Panel/ItemBaseCell.h"

#include "App/Panel/QuickInsertLabelPainter.h"

#include <QPainter>
#include <QPainterPath>

ItemBaseCell::ItemBaseCell(QObject *parent) : QStyledItemDelegate(parent) {}

ItemBaseCell::Content ItemBaseCell::configure(const PasteItemFields &) const
{
    return {};
}

QSize ItemBaseCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_itemSize;
}

QFont ItemBaseCell::titleFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

QFont ItemBaseCell::timeFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(qMax(7.0, base.pointSizeF() - 1.5));
    return font;
}

QRect ItemBaseCell::timeLabelRect(const QRect &contentRect, const QString &timeLabel, const QFont &font)
{
    const QFontMetrics metrics(timeFont(font));
    const int width = timeLabel.isEmpty() ? 0 : metrics.horizontalAdvance(timeLabel);
    return QRect(contentRect.right() - 15 - width, contentRect.top() + 10, width, metrics.height());
}

void ItemBaseCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(PasteItemModel::FieldsRole);
    const Content content = value.isValid() ? configure(value.value<PasteItemFields>()) : Content();
    const bool selected = option.state & QStyle::State_Selected;
    const QRect contentRect = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(contentRect).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    const QColor base = option.palette.color(QPalette::Base);
    const QColor window = option.palette.color(QPalette::Window);
    // A card a little apart from the panel's background, in light and dark palettes alike.
    QColor card = base.lightness() > window.lightness() ? base : base.lighter(115);
    painter->fillPath(background, card);
    if (selected) {
        QPen border(option.palette.color(QPalette::Highlight), selectionBorderWidth);
        painter->setPen(border);
        painter->drawPath(background);
    }
    painter->restore();

    if (!content.timeLabel.isEmpty()) {
        painter->save();
        painter->setFont(timeFont(option.font));
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(timeLabelRect(contentRect, content.timeLabel, option.font), Qt::AlignRight | Qt::AlignTop,
                          content.timeLabel);
        painter->restore();
    }

    painter->save();
    painter->setClipRect(contentRect);
    QuickInsertLabelPainter::paint(painter, option, index);
    paintBody(painter, contentRect, content, option);
    painter->restore();
}

void ItemBaseCell::paintBody(QPainter *, const QRect &, const Content &, const QStyleOptionViewItem &) const {}

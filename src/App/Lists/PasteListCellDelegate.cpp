/*
 * Draws the tabs of the lists bar and measures them. paint takes what it shows from the model's
 * roles and the style option and keeps nothing between calls. The static helpers hold the size and
 * colour rules, so other code can apply them without a delegate.
 */
#include "App/Lists/PasteListCellDelegate.h"

#include "App/Lists/PasteListModel.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

QSize PasteListCellDelegate::sizeForName(const QString &name, const QFont &font)
{
    const QFontMetrics metrics(font);
    // A name 50 px wide gives a tab of 50 + 2 * 12 = 74 by 28 px.
    return QSize(metrics.horizontalAdvance(name) + 2 * horizontalPadding, tabHeight);
}

bool PasteListCellDelegate::isLightPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 1; a window colour at exactly 0.5 counts as light.
    return palette.color(QPalette::Window).lightnessF() >= 0.5;
}

QColor PasteListCellDelegate::accentColor(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor PasteListCellDelegate::textColor(const QPalette &palette, bool selected)
{
    if (!isLightPalette(palette))
        return palette.color(QPalette::Text);
    return selected ? accentColor(palette) : QColor(85, 85, 85);
}

void PasteListCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A dragged tab leaves its place empty; the drag carries its picture.
    if (index.data(PasteListModel::HiddenRole).toBool())
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const bool highlighted = index.data(PasteListModel::HighlightedRole).toBool();
    const QColor accent = accentColor(option.palette);
    // The 2 px pen straddles its path, so the 1 px inset keeps the border inside the item's
    // rectangle.
    const QRectF tab = QRectF(option.rect).adjusted(1, 1, -1, -1);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(tab, cornerRadius, cornerRadius);
    if (selected) {
        // The fill is a copy, so the border below keeps the accent at full strength when a tab is
        // both selected and highlighted.
        QColor fill = accent;
        fill.setAlphaF(0.2);
        painter->fillPath(shape, fill);
    }
    if (highlighted) {
        painter->setPen(QPen(accent, 2.0));
        painter->drawPath(shape);
    }
    // The bar's own palette has a see-through background; light or dark is the application's.
    painter->setPen(textColor(QGuiApplication::palette(), selected));
    painter->setFont(option.font);
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize PasteListCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return sizeForName(index.data(Qt::DisplayRole).toString(), option.font);
}

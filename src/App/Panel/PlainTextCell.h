#pragma once
// The cell of the plain-text list style: an optional title line, at most two lines of the item's text (or its
// thumbnail) and the capture time, in the card's own colours.
#include "App/Panel/ItemBaseCell.h"

class PlainTextCell : public ItemBaseCell
{
    Q_OBJECT
public:
    static constexpr int textMaximumLines = 2;

    explicit PlainTextCell(QObject *parent = nullptr);

    Content configure(const PasteItemFields &item, const QPalette &palette) const override;

protected:
    void paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                   const QStyleOptionViewItem &option, const Colors &colors) const override;
    QRect titleRect(const QRect &contentRect, const QStyleOptionViewItem &option) const override;
};

#pragma once
// The cell of the rich list: a full-width row with the source application's icon on the left, the title, two
// lines of the item's text (rich text in its own colours, a colour item in its colour, a link's address) or its
// thumbnail, and the capture time.
#include "App/Panel/ItemBaseCell.h"

class ListCell : public ItemBaseCell
{
    Q_OBJECT
public:
    static constexpr int textMaximumLines = 2;
    static constexpr int iconSize = 32;

    explicit ListCell(QObject *parent = nullptr);

    Content configure(const PasteItemFields &item, const QPalette &palette) const override;

protected:
    void paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                   const QStyleOptionViewItem &option, const Colors &colors) const override;
    QRect titleRect(const QRect &contentRect, const QStyleOptionViewItem &option) const override;

private:
    static QRect iconRect(const QRect &contentRect);
};

#pragma once
// The cell of the grid: a tile with the title, as many lines of the item's text as its height holds (rich text in
// its own colours, a colour item in its colour) or its thumbnail, and the capture time.
#include "App/Panel/ItemBaseCell.h"

class GridCell : public ItemBaseCell
{
    Q_OBJECT
public:
    explicit GridCell(QObject *parent = nullptr);

    // The most lines a tile this high shows: one per 25 points, rounded, from 2 to 20.
    static int maximumNumberOfLines(double height);

    Content configure(const PasteItemFields &item, const QPalette &palette) const override;

protected:
    void paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                   const QStyleOptionViewItem &option, const Colors &colors) const override;
    QRect titleRect(const QRect &contentRect, const QStyleOptionViewItem &option) const override;
};

#pragma once
// The base of the item cells: paints what every cell style shares (the rounded content background, the
// selection border and the capture time) and leaves the body to the style. A cell is filled by configure(),
// which turns the item's fields into what the cell shows; painting reads nothing else.
#include "App/Panel/PasteItemModel.h"

#include <QStyledItemDelegate>

class ItemBaseCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // What one cell shows.
    struct Content
    {
        QString title;     // empty: no title line
        QString text;      // empty: no text
        QImage thumbnail;  // null: no image
        QString timeLabel; // empty: no time
    };

    static constexpr int cornerRadius = 6;
    static constexpr int selectionBorderWidth = 2;

    explicit ItemBaseCell(QObject *parent = nullptr);

    // The size of every cell of the list (the list's cells are all alike).
    void setItemSize(QSize size) { m_itemSize = size; }
    QSize itemSize() const { return m_itemSize; }

    // Fills the content from the item; the base cell shows nothing.
    virtual Content configure(const PasteItemFields &item) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    // Paints the style's body inside the content rectangle.
    virtual void paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                           const QStyleOptionViewItem &option) const;
    // Where the time label sits; the title ends before it.
    static QRect timeLabelRect(const QRect &contentRect, const QString &timeLabel, const QFont &font);
    static QFont titleFont(const QFont &base);
    static QFont timeFont(const QFont &base);

private:
    QSize m_itemSize{320, 80};
};

#pragma once
// Paints one list tab: its name on a rounded background tinted with the accent colour while selected, and a
// 2-px accent border while its menu is open or it is a drop target. A tab's size follows from its name alone.
#include <QStyledItemDelegate>

class PasteListCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 12;
    static constexpr int tabHeight = 28;
    static constexpr double cornerRadius = 8.0;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The size of a tab showing this name in this font.
    static QSize sizeForName(const QString &name, const QFont &font);
    // The name's colour: on a light palette the accent colour when selected, dark grey otherwise; on a dark
    // palette the text colour either way.
    static QColor textColor(const QPalette &palette, bool selected);
    static QColor accentColor(const QPalette &palette);
    static bool isLightPalette(const QPalette &palette);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

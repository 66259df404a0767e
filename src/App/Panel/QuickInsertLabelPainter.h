#pragma once
// The quick-insert key labels of one item list's rows ("Ctrl 1" and so on) and their painting: a cell calls
// paint() before its body, and a labelled row shows its key at its leading edge, with the body moved aside, sliding
// in over 0.15 s when shown with animation. Labels belong to rows on screen: a row that leaves the view loses its
// label.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractItemView;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class QVariantAnimation;

class QuickInsertLabelPainter : public QObject
{
    Q_OBJECT
public:
    static constexpr int animationMilliseconds = 150;
    // The least room the label takes at the cell's leading edge while it shows; a longer label takes more.
    static constexpr double shownConstant = 40;

    // Belongs to the view (its child).
    explicit QuickInsertLabelPainter(QAbstractItemView *view);
    // The painter of a view, none when it has none.
    static QuickInsertLabelPainter *of(const QWidget *view);

    // Replaces every label: the given rows show theirs, every other row none.
    void showLabels(const QHash<int, QString> &labels, bool animated);
    // The labels slide out (or go at once); their texts stay for the next showing to replace.
    void hideLabels(bool animated);
    // Drops the labels of rows that are no longer on screen.
    void dropLabelsOutsideView();

    // The text a row shows, empty when it shows none.
    QString label(int row) const;
    // How far the labels are in: 0 hidden, 1 shown.
    double progress() const { return m_progress; }

    // Paints the row's label at the cell's leading edge and moves the painter (translation and clip) by the room
    // the label takes, so that the body painted next follows it; call it between the painter's save() and the
    // body. option.widget is the item view.
    static void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index);

private:
    void animateTo(double target, bool animated);

    QPointer<QAbstractItemView> m_view;
    QHash<int, QString> m_labels;
    double m_progress = 0;
    bool m_shown = false;
    QVariantAnimation *m_animation = nullptr;
};

/*
 * Keeps quick-insert texts by row for one item view and slides them in and out. A single progress
 * value between 0 and 1 drives every label, and each change to it repaints the viewport. Cells
 * reach the painter through a property on the view, so the static paint() needs only the style
 * option's widget. paint() draws the badge and then leaves the painter shifted for the cell's
 * body.
 */
#include "App/Panel/QuickInsertLabelPainter.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QVariantAnimation>
#include <algorithm>

namespace {
const char *const propertyName = "quickInsertLabelPainter";
}

QuickInsertLabelPainter::QuickInsertLabelPainter(QAbstractItemView *view) : QObject(view), m_view(view)
{
    view->setProperty(propertyName, QVariant::fromValue<QObject *>(this));
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(animationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        if (m_view)
            m_view->viewport()->update();
    });
}

QuickInsertLabelPainter *QuickInsertLabelPainter::of(const QWidget *view)
{
    return view ? qobject_cast<QuickInsertLabelPainter *>(view->property(propertyName).value<QObject *>()) : nullptr;
}

void QuickInsertLabelPainter::showLabels(const QHash<int, QString> &labels, bool animated)
{
    m_labels = labels;
    m_shown = true;
    animateTo(1, animated);
}

// The texts are kept because paint() still draws them on the way out.
void QuickInsertLabelPainter::hideLabels(bool animated)
{
    m_shown = false;
    animateTo(0, animated);
}

void QuickInsertLabelPainter::animateTo(double target, bool animated)
{
    // A new slide starts from the progress reached so far, so turning round halfway causes no
    // jump.
    m_animation->stop();
    if (animated && m_progress != target) {
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        m_progress = target;
    }
    if (m_view)
        m_view->viewport()->update();
}

void QuickInsertLabelPainter::dropLabelsOutsideView()
{
    if (!m_view || m_labels.isEmpty())
        return;
    const QRect visible = m_view->viewport()->rect();
    // erase() hands back the next entry, so the iterator advances only when a label is kept. A
    // partly visible row still intersects the viewport and keeps its label.
    for (auto it = m_labels.begin(); it != m_labels.end();) {
        const QModelIndex index = m_view->model() ? m_view->model()->index(it.key(), 0) : QModelIndex();
        if (!index.isValid() || !m_view->visualRect(index).intersects(visible))
            it = m_labels.erase(it);
        else
            ++it;
    }
}

QString QuickInsertLabelPainter::label(int row) const
{
    // Both tests count: at the start of a slide in, progress is still 0, and during a slide out
    // m_shown is already false.
    return m_progress > 0 || m_shown ? m_labels.value(row) : QString();
}

void QuickInsertLabelPainter::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QuickInsertLabelPainter *self = of(option.widget);
    if (!self || self->m_progress <= 0)
        return;
    const QString text = self->m_labels.value(index.row());
    if (text.isEmpty())
        return;

    QFont font = option.font;
    font.setBold(true);
    // A font set in pixels reports a point size of -1, which the lower limit turns into 7.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    const QFontMetrics metrics(font);
    const double width = metrics.horizontalAdvance(text) + 10;
    const double height = metrics.height() + 4;
    // The room the label takes at the leading edge; the label's right edge travels with it, so it slides in from
    // beyond the edge.
    const double reach = self->m_progress * std::max(shownConstant, width + 8);
    // At full progress a badge 40 wide has a reach of 48 and starts 4 from the edge, leaving 4
    // before the body. At half progress the reach is 24 and it starts 20 outside the edge.
    const QRectF badge(option.rect.left() + reach - width - 4, option.rect.center().y() - height / 2.0, width, height);
    QPainterPath path;
    path.addRoundedRect(badge, 4, 4);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, option.palette.color(QPalette::Highlight));
    painter->setFont(font);
    painter->setPen(option.palette.color(QPalette::HighlightedText));
    painter->drawText(badge, Qt::AlignCenter, text);
    painter->restore();

    // The body follows the label: it starts where the label's room ends and leaves it uncovered.
    painter->setClipRect(QRectF(option.rect).adjusted(reach, 0, 0, 0), Qt::IntersectClip);
    // Clip first, then translate, as the clip rectangle is given in unshifted coordinates. Both
    // outlast this call until the caller's restore().
    painter->translate(reach, 0);
}

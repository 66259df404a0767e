#include "App/Panel/QuickInsertLabelPainter.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QVariantAnimation>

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

void QuickInsertLabelPainter::hideLabels(bool animated)
{
    m_shown = false;
    animateTo(0, animated);
}

void QuickInsertLabelPainter::animateTo(double target, bool animated)
{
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
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text) + 12;
    const int height = metrics.height() + 6;
    // Slides in from beyond the leading edge until it sits inside it.
    const double reach = self->leadingConstant() / shownConstant;
    const double left = option.rect.left() + 6 - (width + 6) * (1 - reach);
    const QRectF badge(left, option.rect.center().y() - height / 2.0, width, height);

    painter->save();
    painter->setClipRect(option.rect);
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(badge, 5, 5);
    painter->fillPath(path, option.palette.color(QPalette::Highlight));
    painter->setFont(font);
    painter->setPen(option.palette.color(QPalette::HighlightedText));
    painter->drawText(badge, Qt::AlignCenter, text);
    painter->restore();
}

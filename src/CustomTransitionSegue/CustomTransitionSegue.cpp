/*
 * Swaps one child widget of a container for another, at once or with an animation. Each perform()
 * resolves its widgets, puts the destination over the source, starts the animation and only then
 * removes the source, whose picture and position the animation needs. The animation outlives
 * perform(): a snapshot label in the container owns it and deletes itself at the end. The size is
 * either pushed from the destination to the container or followed from the container by an event
 * filter.
 */
#include "CustomTransitionSegue/CustomTransitionSegue.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace {
constexpr const char *sizeProperty = "preferredContentSize";
// Marks the picture of the old widget, so that childViewControllers() can leave it out.
constexpr const char *snapshotName = "CustomTransitionSnapshot";
constexpr int durationMilliseconds = 250;

// Keeps a widget the size of its container.
class FollowContainerSize : public QObject
{
public:
    // Owned by the follower, so the filter goes away with it. The resize here is needed because
    // the filter only sees later changes.
    FollowContainerSize(QWidget *container, QWidget *follower) : QObject(follower), m_container(container)
    {
        container->installEventFilter(this);
        follower->resize(container->size());
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_container && event->type() == QEvent::Resize)
            static_cast<QWidget *>(parent())->resize(m_container->size());
        // False lets the container still handle its own resize.
        return false;
    }

private:
    QPointer<QWidget> m_container;
};

struct Ends
{
    QWidget *source = nullptr;
    QWidget *destination = nullptr;
    QWidget *container = nullptr;
};

// Gives a result only when all three pointers are set. Equal ends are refused because removing the
// source would then delete the destination as well.
std::optional<Ends> endsOf(QObject *source, QObject *destination)
{
    auto *from = qobject_cast<QWidget *>(source);
    auto *to = qobject_cast<QWidget *>(destination);
    if (!from || !to || !from->parentWidget() || from == to)
        return std::nullopt;
    return Ends{from, to, from->parentWidget()};
}

// Makes the destination a child of the container, after the source, where the source is.
void insertDestination(const Ends &ends)
{
    if (ends.destination->parentWidget() != ends.container)
        ends.destination->setParent(ends.container);
    ends.destination->move(ends.source->pos());
    // Needed after setParent(), which hides the widget it moves.
    ends.destination->show();
    ends.destination->raise();
}

// Starts the animation from the source to the destination; the source's look is kept in a picture, so the
// source itself can leave at once.
void startTransition(const Ends &ends, TransitionOptions options)
{
    // Without an animation the destination simply stays at the source's position, where
    // insertDestination() put it.
    if (options == transitionNone || !ends.container->isVisible())
        return;
    // Created after the destination was raised, so the picture lies on top of it and a crossfade
    // reveals the destination underneath.
    auto *snapshot = new QLabel(ends.container);
    snapshot->setObjectName(QLatin1String(snapshotName));
    snapshot->setPixmap(ends.source->grab());
    snapshot->setGeometry(ends.source->geometry());
    snapshot->show();
    auto *group = new QParallelAnimationGroup(snapshot);
    const QPoint home = ends.source->pos();
    if (options & (transitionSlideLeft | transitionSlideRight)) {
        // Forward goes towards the leading edge: left, or right in a right-to-left layout.
        bool towardsLeft = options & transitionSlideLeft;
        // The 0x100 bit makes a slide depend on the layout direction. Forward, 0x140, contains the
        // left bit 0x40 and turns right in a right-to-left layout; plain 0x40 lacks the bit and
        // goes left in both.
        if ((options & 0x100) && ends.container->layoutDirection() == Qt::RightToLeft)
            towardsLeft = !towardsLeft;
        // With a width of 300 and home at x 0, a slide to the left moves the destination from 300
        // to 0 and the picture from 0 to -300.
        const int shift = towardsLeft ? ends.container->width() : -ends.container->width();
        auto *in = new QPropertyAnimation(ends.destination, "pos", group);
        in->setStartValue(home + QPoint(shift, 0));
        in->setEndValue(home);
        auto *out = new QPropertyAnimation(snapshot, "pos", group);
        out->setStartValue(home);
        out->setEndValue(home - QPoint(shift, 0));
        ends.destination->move(home + QPoint(shift, 0));
    }
    if (options & transitionCrossfade) {
        auto *fadeIn = new QGraphicsOpacityEffect(ends.destination);
        ends.destination->setGraphicsEffect(fadeIn);
        auto *in = new QPropertyAnimation(fadeIn, "opacity", group);
        in->setStartValue(0.0);
        in->setEndValue(1.0);
        auto *fadeOut = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(fadeOut);
        auto *out = new QPropertyAnimation(fadeOut, "opacity", group);
        out->setStartValue(1.0);
        out->setEndValue(0.0);
    }
    // The cast holds because only property animations are added to this group.
    for (int i = 0; i < group->animationCount(); ++i)
        static_cast<QPropertyAnimation *>(group->animationAt(i))->setDuration(durationMilliseconds);
    // The destination can be deleted while the animation runs, so it is checked again at the end.
    QPointer<QWidget> destination = ends.destination;
    QObject::connect(group, &QAbstractAnimation::finished, snapshot, [snapshot, destination, home] {
        if (destination) {
            destination->setGraphicsEffect(nullptr);
            destination->move(home);
        }
        // Deferred because the group, a child of the snapshot, is still emitting its signal here.
        snapshot->deleteLater();
    });
    group->start();
}

// The source leaves the container; it is found by identity, not by its place among the children.
void removeSource(QWidget *source)
{
    source->hide();
    // Takes the source out of the container's children immediately, while the deletion itself
    // waits for the event loop.
    source->setParent(nullptr);
    source->deleteLater();
}
} // namespace

QSize preferredContentSize(const QWidget *widget)
{
    const QVariant value = widget->property(sizeProperty);
    // The zero size is explicit because a default QSize is -1 by -1, which perform() would not
    // recognise as "no preference".
    return value.canConvert<QSize>() ? value.toSize() : QSize(0, 0);
}

void setPreferredContentSize(QWidget *widget, QSize size)
{
    widget->setProperty(sizeProperty, size);
}

QList<QWidget *> childViewControllers(const QWidget *container)
{
    QList<QWidget *> children;
    for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->objectName() != QLatin1String(snapshotName))
            children.append(child);
    return children;
}

CustomTransitionBaseSegue::CustomTransitionBaseSegue(QString identifier, QObject *source, QObject *destination)
    : m_identifier(std::move(identifier)), m_source(source), m_destination(destination)
{}

CustomTransitionBaseSegue::~CustomTransitionBaseSegue() = default;

void CustomTransitionBaseSegue::perform()
{
    const std::optional<Ends> ends = endsOf(m_source, m_destination);
    if (!ends)
        return;
    insertDestination(*ends);
    QSize size = preferredContentSize(ends->destination);
    // Only 0 by 0 means no preference; a preferred size of 0 by 200 is used as it stands.
    if (size.width() == 0 && size.height() == 0)
        size = ends->destination->size();
    // Runs before the resizing below, so the picture keeps the source's old geometry and the slide
    // distance is the container's old width.
    startTransition(*ends, transitionOptions());
    ends->source->resize(size);
    ends->destination->resize(size);
    setPreferredContentSize(ends->container, size);
    ends->container->resize(size);
    removeSource(ends->source);
}

CustomTransitionFlexiableSizeBaseSegue::CustomTransitionFlexiableSizeBaseSegue(QString identifier, QObject *source,
                                                                               QObject *destination)
    : m_identifier(std::move(identifier)), m_source(source), m_destination(destination)
{}

CustomTransitionFlexiableSizeBaseSegue::~CustomTransitionFlexiableSizeBaseSegue() = default;

void CustomTransitionFlexiableSizeBaseSegue::perform()
{
    const std::optional<Ends> ends = endsOf(m_source, m_destination);
    if (!ends)
        return;
    insertDestination(*ends);
    startTransition(*ends, transitionOptions());
    // The destination owns this object. It changes only the size, so it does not disturb a slide,
    // which animates the position.
    new FollowContainerSize(ends->container, ends->destination);
    removeSource(ends->source);
}

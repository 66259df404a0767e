#pragma once
// Animated replacements of the widget a container shows by another one. A container is a widget without a
// layout whose one child (the "view controller" at index 0) fills it. Two bases differ in size: one gives the
// container the size the new widget asks for, the other keeps the container's size and lets the new widget
// follow it. Five subclasses only choose the animation. Main thread only.
#include <QObject>
#include <QSize>
#include <QString>

class QWidget;

// The animations, with the values of the design's transition options.
enum TransitionOption : unsigned
{
    transitionNone = 0,
    transitionCrossfade = 0x1,
    transitionSlideLeft = 0x40,
    transitionSlideRight = 0x80,
    // Forward and backward follow the layout direction: forward moves towards the leading edge.
    transitionSlideForward = 0x140,
    transitionSlideBackward = 0x180,
};
using TransitionOptions = unsigned;

// A widget's preferred content size, kept as its property "preferredContentSize" (none reads as zero).
QSize preferredContentSize(const QWidget *widget);
void setPreferredContentSize(QWidget *widget, QSize size);
// The container's child widgets, without the pictures of a running transition.
QList<QWidget *> childViewControllers(const QWidget *container);

class CustomTransitionBaseSegue
{
public:
    CustomTransitionBaseSegue(QString identifier, QObject *source, QObject *destination);
    virtual ~CustomTransitionBaseSegue();

    const QString &identifier() const { return m_identifier; }
    QObject *sourceController() const { return m_source; }
    QObject *destinationController() const { return m_destination; }

    virtual TransitionOptions transitionOptions() const { return transitionNone; }
    // Nothing happens unless both ends are widgets and the source has a parent (the container). Afterwards
    // the destination is the container's only child, sized to its preferred content size (or, when that is
    // zero, its own size), which the container takes as its preferred content size and size; the source is
    // taken out and deleted.
    virtual void perform();

private:
    QString m_identifier;
    QObject *m_source;
    QObject *m_destination;
};

class CrossfadeSegue : public CustomTransitionBaseSegue
{
public:
    using CustomTransitionBaseSegue::CustomTransitionBaseSegue;
    TransitionOptions transitionOptions() const override { return transitionCrossfade; }
};

class SlideForwardSegue : public CustomTransitionBaseSegue
{
public:
    using CustomTransitionBaseSegue::CustomTransitionBaseSegue;
    TransitionOptions transitionOptions() const override { return transitionSlideForward; }
};

class SlideBackwardSegue : public CustomTransitionBaseSegue
{
public:
    using CustomTransitionBaseSegue::CustomTransitionBaseSegue;
    TransitionOptions transitionOptions() const override { return transitionSlideBackward; }
};

class CustomTransitionFlexiableSizeBaseSegue
{
public:
    CustomTransitionFlexiableSizeBaseSegue(QString identifier, QObject *source, QObject *destination);
    virtual ~CustomTransitionFlexiableSizeBaseSegue();

    const QString &identifier() const { return m_identifier; }
    QObject *sourceController() const { return m_source; }
    QObject *destinationController() const { return m_destination; }

    virtual TransitionOptions transitionOptions() const { return transitionNone; }
    // The same preconditions; afterwards the destination is the container's only child, filling it and
    // following its size from then on; the container's size is kept; the source is taken out and deleted.
    virtual void perform();

private:
    QString m_identifier;
    QObject *m_source;
    QObject *m_destination;
};

class SlideForwardFlexiableSizeSegue : public CustomTransitionFlexiableSizeBaseSegue
{
public:
    using CustomTransitionFlexiableSizeBaseSegue::CustomTransitionFlexiableSizeBaseSegue;
    TransitionOptions transitionOptions() const override { return transitionSlideForward; }
};

class SlideBackwardFlexiableSizeSegue : public CustomTransitionFlexiableSizeBaseSegue
{
public:
    using CustomTransitionFlexiableSizeBaseSegue::CustomTransitionFlexiableSizeBaseSegue;
    TransitionOptions transitionOptions() const override { return transitionSlideBackward; }
};

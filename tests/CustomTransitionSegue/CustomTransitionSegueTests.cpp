// The seven transitions: which animation each asks for, the destination as the container's only child, the two
// size rules, slides that follow the layout direction, and ends that are no widgets or have no container.
#include "CustomTransitionSegue/CustomTransitionSegue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Both ends are held in QPointers, which turn null when the widget is destroyed, so a test can see
// whether a transition deleted one. The container is shown, so its size changes take effect at
// once.
struct Scene
{
    // A shown container of 640 by 480 with its one child, the source, filling it.
    Scene()
    {
        container.resize(640, 480);
        source = new QWidget(&container);
        source->resize(container.size());
        container.show();
    }
    QWidget container;
    QPointer<QWidget> source;
    // Starts without a parent. A transition that works gives it to the container, which then
    // deletes it; where none takes place the test has to delete it.
    QPointer<QWidget> destination = new QWidget;
};

// Carries out pending deleteLater() calls for all objects. Qt holds these back until control
// returns to an event loop, and a plain test body runs none, so they have to be sent by name.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Hides the segue's type behind one signature so that different classes can share a table. The
// segue is a temporary that is gone when the call returns, so what the tests check must hold
// without it.
template <class Segue> std::function<void(QObject *, QObject *)> performer()
{
    return [](QObject *from, QObject *to) { Segue(QStringLiteral("segue"), from, to).perform(); };
}

// Both ends may be null here because the segue is only asked for its options and never performed.
template <class Segue> TransitionOptions optionsOf()
{
    return Segue(QString(), nullptr, nullptr).transitionOptions();
}

TEST(CustomTransitionSegueTest, EachClassAsksForItsAnimation)
{
    EXPECT_EQ(optionsOf<CustomTransitionBaseSegue>(), 0u);
    EXPECT_EQ(optionsOf<CrossfadeSegue>(), 0x1u);
    // The two slides share the bit 0x100 and differ in the other: 0x140 is 0x100 with 0x40, 0x180
    // is 0x100 with 0x80. The flexible slides further down must give the same values as these.
    EXPECT_EQ(optionsOf<SlideForwardSegue>(), 0x140u);
    EXPECT_EQ(optionsOf<SlideBackwardSegue>(), 0x180u);
    EXPECT_EQ(optionsOf<CustomTransitionFlexiableSizeBaseSegue>(), 0u);
    EXPECT_EQ(optionsOf<SlideForwardFlexiableSizeSegue>(), 0x140u);
    EXPECT_EQ(optionsOf<SlideBackwardFlexiableSizeSegue>(), 0x180u);
}

TEST(CustomTransitionSegueTest, FixedSizeKindsGiveEveryoneTheDestinationsPreferredSizeOrElseItsOwn)
{
    const struct
    {
        const char *name;
        std::function<void(QObject *, QObject *)> perform;
    } kinds[] = {
        {"base", performer<CustomTransitionBaseSegue>()},
        {"crossfade", performer<CrossfadeSegue>()},
        {"slide forward", performer<SlideForwardSegue>()},
        {"slide backward", performer<SlideBackwardSegue>()},
    };
    for (const auto &kind : kinds) {
        {
            Scene scene;
            // A plain pointer is enough for the size check because the source is only deleted
            // later, when settle() runs. After that call only the QPointer may be asked.
            QWidget *source = scene.source;
            setPreferredContentSize(scene.destination, QSize(400, 300));
            kind.perform(scene.source, scene.destination);
            EXPECT_EQ(source->size(), QSize(400, 300)) << kind.name;
            EXPECT_EQ(scene.destination->size(), QSize(400, 300)) << kind.name;
            EXPECT_EQ(preferredContentSize(&scene.container), QSize(400, 300)) << kind.name;
            EXPECT_EQ(scene.container.size(), QSize(400, 300)) << kind.name;
            // The source must have left the child list already, although it has not been destroyed
            // yet.
            EXPECT_EQ(childViewControllers(&scene.container), QList<QWidget *>{scene.destination.data()}) << kind.name;
            settle();
            EXPECT_TRUE(scene.source.isNull()) << kind.name << ": the source goes";
        }
        {
            Scene scene;
            // No preferred size is set this time, so the destination's own 320 by 200 has to reach
            // the container's preferred size.
            scene.destination->resize(320, 200);
            kind.perform(scene.source, scene.destination);
            EXPECT_EQ(scene.destination->size(), QSize(320, 200)) << kind.name;
            EXPECT_EQ(preferredContentSize(&scene.container), QSize(320, 200)) << kind.name;
        }
    }
}

// The preferred size of 400 by 300 is there to be ignored: the container stays at 640 by 480 and
// the destination is stretched to match.
TEST(CustomTransitionSegueTest, FlexibleKindsKeepTheContainersSizeAndTheDestinationFollowsIt)
{
    const struct
    {
        const char *name;
        std::function<void(QObject *, QObject *)> perform;
    } kinds[] = {
        {"base", performer<CustomTransitionFlexiableSizeBaseSegue>()},
        {"slide forward", performer<SlideForwardFlexiableSizeSegue>()},
        {"slide backward", performer<SlideBackwardFlexiableSizeSegue>()},
    };
    for (const auto &kind : kinds) {
        Scene scene;
        setPreferredContentSize(scene.destination, QSize(400, 300));
        kind.perform(scene.source, scene.destination);
        EXPECT_EQ(scene.container.size(), QSize(640, 480)) << kind.name;
        EXPECT_EQ(scene.destination->size(), QSize(640, 480)) << kind.name;
        EXPECT_EQ(childViewControllers(&scene.container), QList<QWidget *>{scene.destination.data()}) << kind.name;
        // A visible widget gets its resize event during the call, so the destination can be
        // checked without running the event loop. This also shows that the destination keeps
        // following the container after the transition.
        scene.container.resize(700, 500);
        EXPECT_EQ(scene.destination->size(), QSize(700, 500)) << kind.name;
    }
}

TEST(CustomTransitionSegueTest, TheSourceIsRemovedByIdentityNotByItsPlace)
{
    // The source is not the container's first child: only it leaves.
    Scene scene;
    // A new child is appended after the source. Stacking it under the source moves it ahead in the
    // child list, so the order changes from source, earlier to earlier, source.
    auto *earlier = new QWidget(&scene.container);
    earlier->stackUnder(scene.source);
    QWidget *first = childViewControllers(&scene.container).constFirst();
    // If the reordering had no effect, the source would still be first and the test would prove
    // nothing, so it stops here.
    ASSERT_NE(first, scene.source.data());
    CrossfadeSegue(QString(), scene.source, scene.destination).perform();
    settle();
    EXPECT_TRUE(scene.source.isNull());
    EXPECT_TRUE(childViewControllers(&scene.container).contains(first));
    EXPECT_TRUE(childViewControllers(&scene.container).contains(scene.destination.data()));
}

// Forward enters from the right in a left-to-right layout and from the left in a right-to-left
// one; backward is the mirror image. Backward in a right-to-left layout is therefore turned twice
// and starts at 640 again.
TEST(CustomTransitionSegueTest, ASlideForwardComesInFromTheTrailingEdgeOfTheLayoutDirection)
{
    const struct
    {
        Qt::LayoutDirection direction;
        std::function<void(QObject *, QObject *)> perform;
        int startX;
    } cases[] = {
        {Qt::LeftToRight, performer<SlideForwardSegue>(), 640},
        {Qt::RightToLeft, performer<SlideForwardSegue>(), -640},
        {Qt::LeftToRight, performer<SlideBackwardSegue>(), -640},
        {Qt::RightToLeft, performer<SlideBackwardSegue>(), 640},
        {Qt::LeftToRight, performer<SlideForwardFlexiableSizeSegue>(), 640},
        {Qt::RightToLeft, performer<SlideBackwardFlexiableSizeSegue>(), 640},
    };
    for (const auto &c : cases) {
        Scene scene;
        scene.container.setLayoutDirection(c.direction);
        // Matching the container's size keeps the width at 640 for the fixed size kinds too, so
        // one column of start positions serves all rows.
        scene.destination->resize(640, 480);
        c.perform(scene.source, scene.destination);
        // Read before any event is processed, so this is where the slide starts and not where it
        // ends.
        EXPECT_EQ(scene.destination->x(), c.startX);
    }
}

TEST(CustomTransitionSegueTest, WithoutAContainerOrWithEndsThatAreNoWidgetsNothingChanges)
{
    // Has no parent and so no container. It and the destination are shared by all kinds, so a
    // change made by one of them would still show in the checks.
    QWidget orphan;
    orphan.resize(200, 100);
    QWidget destination;
    setPreferredContentSize(&destination, QSize(400, 300));
    QObject notAWidget;
    const std::function<void(QObject *, QObject *)> kinds[] = {
        performer<CustomTransitionBaseSegue>(),
        performer<CrossfadeSegue>(),
        performer<SlideForwardSegue>(),
        performer<SlideBackwardSegue>(),
        performer<CustomTransitionFlexiableSizeBaseSegue>(),
        performer<SlideForwardFlexiableSizeSegue>(),
        performer<SlideBackwardFlexiableSizeSegue>(),
    };
    for (const auto &perform : kinds) {
        perform(&orphan, &destination);
        Scene scene;
        perform(scene.source, &notAWidget);
        perform(&notAWidget, scene.destination);
        // Carries out any deletion a transition might have scheduled, so the check that the source
        // is still there means something.
        settle();
        EXPECT_EQ(orphan.size(), QSize(200, 100));
        EXPECT_EQ(destination.parentWidget(), nullptr);
        // Zero by zero is what a widget without a preferred size answers; 400 by 300 here would
        // mean the destination's size had been passed on.
        EXPECT_EQ(preferredContentSize(&orphan), QSize(0, 0));
        EXPECT_FALSE(scene.source.isNull());
        EXPECT_EQ(scene.destination->parentWidget(), nullptr);
        EXPECT_EQ(scene.container.size(), QSize(640, 480));
        // No container took this widget, so nothing else would delete it.
        delete scene.destination;
    }
}
} // namespace

// Times Delete and then Undo (Ctrl+Z) of 1,000 selected items, 100 of them images, in the float panel of the real
// program over the store in $XDG_DATA_HOME: from the key press to the item list's first painted frame of the
// changed list, with its whole result applied. The first round starts with the store's files evicted from the page
// cache (cold), the others warm. Prints every sample in milliseconds, the samples over the 1 s limit, and the peak
// resident memory. Started by run.sh, which copies a seeded store and provides an X server.
#include "BenchmarkSupport.h"

#include "App/Core/AppDelegate.h"
#include "App/Panel/MainContainerViewController.h"
#include "App/Panel/PasteItemModel.h"
#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/PasteViewController.h"
#include "Platform/Platform.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PersistenceController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTextStream>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kImages = 100;
constexpr int kTexts = 900;
constexpr int kRounds = 6;
constexpr double kLimitMs = 1000;

// Notes when the watched widget has finished painting.
class PaintWatchingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    QWidget *watched = nullptr;
    quint64 paints = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool isPaint = event->type() == QEvent::Paint && receiver == watched;
        const bool result = QApplication::notify(receiver, event);
        if (isPaint)
            ++paints;
        return result;
    }
};

PaintWatchingApplication *app()
{
    return static_cast<PaintWatchingApplication *>(QCoreApplication::instance());
}

// The newest shown items of a kind.
QList<ObjectID> newestItems(ManagedObjectContext *context, const QString &type, int count)
{
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.setPredicate(Predicate::andPredicate({
        Predicate::compare(u"baseUniformType"_qs, Predicate::Equal, type),
        Predicate::compare(u"removedFromAll"_qs, Predicate::Equal, false),
    }));
    request.setFetchLimit(count);
    return context->fetchObjectIDs(request).toList();
}

} // namespace

int main(int argc, char *argv[])
{
    PaintWatchingApplication application(argc, argv);
    QTextStream out(stdout);
    Platform::setUpDefault();
    AppDelegate delegate(QStringList{QStringLiteral("AutoTest")});
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    if (!runUntil(
            [&] { return delegate.windowViewModel->coreDataIsReady() && delegate.windowViewModel->selectedList(); })) {
        out << "the store did not load\n";
        return 1;
    }
    delegate.showFloatPanel(PasteFloatPanel::AppearPosition::cursor);
    auto itemList = [&]() -> PasteItemViewController * {
        auto *content = qobject_cast<MainContainerViewController *>(delegate.floatingMainViewController.data());
        return content ? content->pasteViewController()->findChild<PasteItemViewController *>() : nullptr;
    };
    PasteItemViewController *list = nullptr;
    // The whole result read and shown: the model applies the controller's last report after it.
    if (!runUntil([&] {
            return (list = itemList()) && list->fetchedResultsController()->isComplete() &&
                   list->itemModel()->rowCount() == list->fetchedResultsController()->count();
        })) {
        out << "the panel did not show its items\n";
        return 1;
    }
    FirstResponderCollectionView *view = list->collectionView();
    app()->watched = view->viewport();
    const int shown = list->itemModel()->rowCount();
    out << "items shown: " << shown << "\n";
    out.flush();

    // Times one key press until the list shows `expectedRows` rows, whole, on screen.
    auto timeKey = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, int expectedRows) -> std::optional<double> {
        qint64 appliedPaints = 0;
        bool applied = false;
        const QMetaObject::Connection connection =
            QObject::connect(list, &PasteItemViewController::snapshotApplied, list, [&] {
                if (!applied && list->itemModel()->rowCount() == expectedRows &&
                    list->fetchedResultsController()->isComplete()) {
                    applied = true;
                    appliedPaints = qint64(app()->paints);
                }
            });
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(view, key, modifiers);
        const bool done = runUntil([&] { return applied && qint64(app()->paints) > appliedPaints; });
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        return done ? std::optional<double>(ms) : std::nullopt;
    };

    QList<double> deletes;
    QList<double> undos;
    int misses = 0;
    for (int round = 0; round < kRounds; ++round) {
        ManagedObjectContext *context = PersistenceController::shared().viewContext();
        QList<ObjectID> ids = newestItems(context, CommonPasteboardType::image, kImages);
        ids += newestItems(context, CommonPasteboardType::text, kTexts);
        QItemSelection selection;
        for (const ObjectID &id : std::as_const(ids)) {
            const QModelIndex index = list->itemModel()->index(list->itemModel()->row(id));
            if (index.isValid())
                selection.select(index, index);
        }
        if (selection.indexes().size() != kImages + kTexts) {
            out << "only " << selection.indexes().size() << " of the items are shown\n";
            return 1;
        }
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        runUntil([] { return false; }, 200);
        if (round == 0)
            evictFromPageCache(PersistenceController::shared().storePath());

        const std::optional<double> deleted = timeKey(Qt::Key_Delete, Qt::NoModifier, shown - kImages - kTexts);
        runUntil([] { return false; }, 200);
        const std::optional<double> undone = timeKey(Qt::Key_Z, Qt::ControlModifier, shown);
        runUntil([] { return false; }, 200);
        if (!deleted || !undone) {
            out << "round " << round << ": the list did not follow\n";
            return 1;
        }
        deletes.append(*deleted);
        undos.append(*undone);
        misses += (*deleted > kLimitMs) + (*undone > kLimitMs);
        out << QStringLiteral("round %1 (%2): delete %3 ms, undo %4 ms\n")
                   .arg(round)
                   .arg(round == 0 ? u"cold"_qs : u"warm"_qs)
                   .arg(*deleted, 0, 'f', 1)
                   .arg(*undone, 0, 'f', 1);
        out.flush();
    }
    auto worst = [](const QList<double> &samples) { return *std::max_element(samples.begin(), samples.end()); };
    out << QStringLiteral("worst warm: delete %1 ms, undo %2 ms\n")
               .arg(worst(deletes.mid(1)), 0, 'f', 1)
               .arg(worst(undos.mid(1)), 0, 'f', 1);
    out << "samples over " << kLimitMs << " ms: " << misses << " of " << 2 * kRounds << "\n";
    out << "peak resident memory: " << statusKilobytes("VmHWM:") / 1024 << " MiB\n";
    return misses == 0 ? 0 : 2;
}

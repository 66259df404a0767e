// Times the list table of the All list in the real program over the store in $XDG_DATA_HOME: from the request
// (the status menu's command) to the first painted frame of the table with its rows, and from a click on the Text
// column title to the first painted frame of the re-sorted rows. Each round opens a new window, so every round
// reads the rows and the sort values anew; the first round starts with the store's files evicted from the page
// cache (cold), the others warm. Prints every sample in milliseconds, the samples over their limits (500 ms and
// 1 s), and the peak resident memory. Started by run.sh, which copies a seeded store and provides an X server.
#include "BenchmarkSupport.h"

#include "App/Core/AppDelegate.h"
#include "App/Desktop/DatabaseWindow.h"
#include "App/Panel/DatabaseItemModel.h"
#include "App/Panel/DatabaseSortModel.h"
#include "App/Panel/DatabaseView.h"
#include "Platform/Platform.h"
#include "TavrelinKit/PersistenceController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTextStream>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kRounds = 6;
constexpr double kOpenLimitMs = 500;
constexpr double kSortLimitMs = 1000;

// Counts the paints of the table's rows, whichever table is open.
class PaintWatchingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    quint64 rowPaints = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        bool isRowPaint = false;
        if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
            auto *table = qobject_cast<QTableView *>(static_cast<QWidget *>(receiver)->parentWidget());
            isRowPaint = table && table->viewport() == receiver && table->model() && table->model()->rowCount() > 0;
        }
        const bool result = QApplication::notify(receiver, event);
        if (isRowPaint)
            ++rowPaints;
        return result;
    }
};

PaintWatchingApplication *app()
{
    return static_cast<PaintWatchingApplication *>(QCoreApplication::instance());
}

DatabaseView *openView()
{
    DatabaseWindow *window = DatabaseWindow::find();
    return window ? qobject_cast<DatabaseView *>(window->contentView()) : nullptr;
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

    QList<double> opens;
    QList<double> sorts;
    int misses = 0;
    int rows = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round == 0)
            evictFromPageCache(PersistenceController::shared().storePath());

        const quint64 paintsBefore = app()->rowPaints;
        QElapsedTimer timer;
        timer.start();
        delegate.onOpenDatabase();
        const bool shown = runUntil([&] { return openView() && app()->rowPaints > paintsBefore; });
        const double openMs = double(timer.nsecsElapsed()) / 1e6;
        if (!shown) {
            out << "round " << round << ": the table did not show its rows\n";
            return 1;
        }
        DatabaseView *view = openView();
        rows = view->tableView()->model()->rowCount();
        runUntil([] { return false; }, 200);

        QHeaderView *header = view->tableView()->horizontalHeader();
        const QPoint title(header->sectionViewportPosition(DatabaseItemModel::textColumn) + 20, header->height() / 2);
        bool sorted = false;
        quint64 sortedPaints = 0;
        QObject::connect(view->sortModel(), &DatabaseSortModel::sorted, view, [&] {
            sorted = true;
            sortedPaints = app()->rowPaints;
        });
        timer.restart();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, title);
        const bool resorted = runUntil([&] { return sorted && app()->rowPaints > sortedPaints; });
        const double sortMs = double(timer.nsecsElapsed()) / 1e6;
        if (!resorted || view->sortModel()->sortColumn() != DatabaseItemModel::textColumn) {
            out << "round " << round << ": the rows were not sorted by their text\n";
            return 1;
        }
        opens.append(openMs);
        sorts.append(sortMs);
        misses += (openMs > kOpenLimitMs) + (sortMs > kSortLimitMs);
        out << QStringLiteral("round %1 (%2): open %3 ms, sort by text %4 ms\n")
                   .arg(round)
                   .arg(round == 0 ? u"cold"_qs : u"warm"_qs)
                   .arg(openMs, 0, 'f', 1)
                   .arg(sortMs, 0, 'f', 1);
        out.flush();

        DatabaseWindow::find()->close();
        runUntil([] { return DatabaseWindow::find() == nullptr; }, 5000);
        runUntil([] { return false; }, 200);
    }
    auto worst = [](const QList<double> &samples) { return *std::max_element(samples.begin(), samples.end()); };
    out << "rows: " << rows << "\n";
    out << QStringLiteral("worst warm: open %1 ms, sort by text %2 ms\n")
               .arg(worst(opens.mid(1)), 0, 'f', 1)
               .arg(worst(sorts.mid(1)), 0, 'f', 1);
    out << "samples over their limits (" << kOpenLimitMs << " ms, " << kSortLimitMs << " ms): " << misses << " of "
        << 2 * kRounds << "\n";
    out << "peak resident memory: " << statusKilobytes("VmHWM:") / 1024 << " MiB\n";
    return misses == 0 ? 0 : 2;
}

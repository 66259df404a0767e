// Times the item list of the real program over the store in $XDG_DATA_HOME: from starting the program to the
// panel being ready to show, from the request to show the panel to the item list's first painted frame, from a
// keystroke in the search field to the updated list on screen (and to the whole result with its item count),
// the resident memory with the panel open and its peak over the whole run, and, in the grid and the rich list,
// scrolling through the history with its images: from each scroll event (wheel notches and page steps) to the end of
// its repaint, cold and warm, and the peak resident memory while scrolling 10,000 rows against the panel just opened.
// Prints medians in milliseconds, and where the peak resident memory was reached. Started by run.sh, which seeds the
// store and provides an X server; --typing-only leaves out the programs started for start to ready and for scrolling,
// whose memory is their own, for repeated runs of the memory figure.
#include "BenchmarkSupport.h"

#include "App/Core/AppDelegate.h"
#include "App/Core/EnglishStringTable.h"
#include "App/Core/Settings.h"
#include "App/Panel/MainContainerViewController.h"
#include "App/Panel/PasteItemModel.h"
#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/PasteViewController.h"
#include "App/Panel/SearchField.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTextStream>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

qint64 wallNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Notes when a widget has finished painting.
class PaintWatchingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    QWidget *watched = nullptr;
    quint64 paints = 0;
    // While armed, the first finished paint is timed here (wall nanoseconds) and disarms.
    bool armed = false;
    qint64 armedPaintAt = 0;

    void armPaint()
    {
        armed = true;
        armedPaintAt = 0;
    }

    qint64 lastPaintAt = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool isPaint = event->type() == QEvent::Paint && receiver == watched;
        const bool result = QApplication::notify(receiver, event);
        if (isPaint) {
            ++paints;
            lastPaintAt = wallNanoseconds();
            if (armed) {
                armed = false;
                armedPaintAt = wallNanoseconds();
            }
        }
        return result;
    }
};

PaintWatchingApplication *app()
{
    return static_cast<PaintWatchingApplication *>(QCoreApplication::instance());
}

qint64 residentKilobytes()
{
    return statusKilobytes("VmRSS:");
}

struct Program
{
    std::unique_ptr<AppDelegate> delegate;

    void start()
    {
        Platform::setUpDefault();
        delegate = std::make_unique<AppDelegate>(QStringList{QStringLiteral("AutoTest")});
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
    }
    bool isReady() const
    {
        return delegate->windowViewModel->coreDataIsReady() && delegate->windowViewModel->selectedList();
    }
    PasteViewController *shell() const
    {
        auto *content = qobject_cast<MainContainerViewController *>(delegate->floatingMainViewController.data());
        return content ? content->pasteViewController() : nullptr;
    }
    PasteItemViewController *itemList() const
    {
        return shell() ? shell()->findChild<PasteItemViewController *>() : nullptr;
    }
};

int startOnly()
{
    const qint64 launched = qEnvironmentVariable("TAVRELIN_BENCH_LAUNCHED_NS").toLongLong();
    Program program;
    program.start();
    if (!runUntil([&] { return program.isReady(); }))
        return 1;
    // Ready means the first page of items is in the list: the panel (built at its first show) holds rows.
    program.delegate->showFloatPanel(PasteFloatPanel::AppearPosition::cursor);
    if (!runUntil([&] {
            PasteItemViewController *list = program.itemList();
            return list && list->collectionView()->model() && list->collectionView()->model()->rowCount() > 0;
        }))
        return 1;
    std::printf("%f\n", double(wallNanoseconds() - launched) / 1e6);
    return 0;
}

QList<double> startToReady(int runs)
{
    QList<double> samples;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const qint64 now = wallNanoseconds();
        environment.insert(QStringLiteral("TAVRELIN_BENCH_LAUNCHED_NS"), QString::number(now));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-only")});
        child.waitForFinished(60000);
        bool ok = false;
        const double ms = child.readAllStandardOutput().trimmed().toDouble(&ok);
        if (ok)
            samples.append(ms);
    }
    return samples;
}

// Scrolls the panel's list in one style: 200 steps (every fifth a page, the rest wheel notches) from a third of
// the way into the history, cold and then again warm, timed from the scroll event to the end of its repaint (and,
// cold, to the paint that shows the images decoded for it); then on through 10,000 rows for the peak resident
// memory against the panel just opened. A step that paints nothing within a second counts as a second.
int scrollOnly(PasteListStyle style)
{
    QTextStream out(stdout);
    Program program;
    program.start();
    if (!runUntil([&] { return program.isReady(); }))
        return 1;
    program.delegate->showFloatPanel(PasteFloatPanel::AppearPosition::cursor);
    if (!runUntil([&] { return program.itemList() != nullptr; }))
        return 1;
    PasteItemViewController *list = program.itemList();
    list->onChangeLayout(style);
    QListView *view = list->collectionView();
    app()->watched = view->viewport();
    runUntil([] { return false; }, 1000);
    const double openedMB = double(residentKilobytes()) / 1024;
    double peakMB = openedMB;
    auto sampleMemory = [&] { peakMB = std::max(peakMB, double(residentKilobytes()) / 1024); };
    QList<double> contentReady;
    int stepsWithImages = 0;
    qint64 lastDecodedAt = 0;
    QObject::connect(list->itemModel(), &QAbstractItemModel::dataChanged, list,
                     [&] { lastDecodedAt = wallNanoseconds(); });
    auto step = [&](int i, bool cold) {
        const quint64 paintsBefore = app()->paints;
        app()->armPaint();
        const qint64 start = wallNanoseconds();
        if (i % 5 == 4) {
            view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        } else {
            const QPointF at = view->viewport()->rect().center();
            QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view->viewport(), &wheel);
        }
        const bool painted = runUntil([&] { return app()->paints > paintsBefore && app()->armedPaintAt; }, 1000);
        const double ms = painted ? double(app()->armedPaintAt - start) / 1e6 : 1000.0;
        app()->armed = false;
        if (cold) {
            // The images of the rows now shown are decoded in the background; the repaint after the last of them
            // ends the road.
            runUntil([&] { return !list->itemModel()->isDecoding(); }, 1000);
            QCoreApplication::processEvents();
            qint64 end = painted ? app()->armedPaintAt : 0;
            if (lastDecodedAt >= start) {
                runUntil([&] { return app()->lastPaintAt > lastDecodedAt; }, 1000);
                end = app()->lastPaintAt > lastDecodedAt ? app()->lastPaintAt : 0;
                ++stepsWithImages;
            }
            contentReady.append(end ? double(end - start) / 1e6 : 1000.0);
        }
        sampleMemory();
        return ms;
    };
    const int startValue = view->verticalScrollBar()->maximum() / 3;
    view->verticalScrollBar()->setValue(startValue);
    runUntil([] { return false; }, 300);
    QList<double> cold;
    for (int i = 0; i < 200; ++i)
        cold.append(step(i, true));
    view->verticalScrollBar()->setValue(startValue);
    runUntil([] { return false; }, 300);
    QList<double> warm;
    for (int i = 0; i < 200; ++i)
        warm.append(step(i, false));
    const QModelIndex first = view->indexAt(QPoint(10, 10));
    const int firstRow = first.isValid() ? first.row() : 0;
    int lastRow = firstRow;
    for (int i = 0; i < 5000 && lastRow - firstRow < 10000; ++i) {
        view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        runUntil([] { return false; }, 2);
        const QModelIndex top = view->indexAt(QPoint(10, 10));
        if (top.isValid())
            lastRow = top.row();
        if (i % 5 == 0)
            sampleMemory();
    }
    runUntil([] { return false; }, 500);
    sampleMemory();

    const QString name = style == PasteListStyle::grid ? u"grid"_qs : u"rich list"_qs;
    auto line = [&](const char *what, const QList<double> &samples) {
        out << "scroll event to " << what << ", " << name << " (ms, " << samples.size() << " steps): median "
            << median(samples) << ", p95 " << percentile(samples, 0.95) << ", max "
            << (samples.isEmpty() ? 0 : *std::max_element(samples.begin(), samples.end())) << "\n";
    };
    line("end of repaint, cold", cold);
    line("end of repaint, warm", warm);
    line("its images painted, cold", contentReady);
    out << "    (" << stepsWithImages << " of the cold steps decoded images)\n";
    out << "resident memory, " << name << " (MB): panel just opened " << openedMB << ", peak while scrolling "
        << (lastRow - firstRow) << " rows " << peakMB << " (+" << peakMB - openedMB << ")\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    PaintWatchingApplication application(argc, argv);
    // The panel's texts come from the program's string table, as in the program itself.
    EnglishStringTable::install();
    if (application.arguments().contains(QStringLiteral("--start-only")))
        return startOnly();
    if (const qsizetype at = application.arguments().indexOf(QStringLiteral("--scroll")); at > 0)
        return scrollOnly(PasteListStyle(application.arguments().value(at + 1).toInt()));

    QTextStream out(stdout);
    const bool typingOnly = application.arguments().contains(QStringLiteral("--typing-only"));
    const QList<double> starts = typingOnly ? QList<double>() : startToReady(7);

    // The step of the run during which the peak resident size last grew, and the peak after each phase.
    QString peakReachedIn;
    qint64 peakSoFar = 0;
    QStringList phasePeaks;
    auto notePeak = [&](const QString &step) {
        const qint64 peak = statusKilobytes("VmHWM:");
        if (peak > peakSoFar) {
            peakSoFar = peak;
            peakReachedIn = step;
        }
    };
    auto notePhase = [&](const QString &phase) {
        notePeak(phase);
        phasePeaks.append(phase + u": "_qs + QString::number(double(peakSoFar) / 1024, 'f', 1));
    };

    Program program;
    program.start();
    if (!runUntil([&] { return program.isReady(); })) {
        out << "the store did not load\n";
        return 1;
    }
    notePhase(u"ready"_qs);

    // Showing the panel: the first show builds it, the later ones show it again.
    QList<double> shows;
    double firstShow = 0;
    for (int i = 0; i < 11; ++i) {
        const quint64 paintsBefore = app()->paints;
        QElapsedTimer timer;
        timer.start();
        program.delegate->showFloatPanel(PasteFloatPanel::AppearPosition::cursor);
        if (program.itemList())
            app()->watched = program.itemList()->collectionView()->viewport();
        if (!runUntil([&] { return app()->watched && app()->paints > paintsBefore; })) {
            out << "the panel did not paint\n";
            return 1;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i == 0)
            firstShow = ms;
        else
            shows.append(ms);
        runUntil([] { return false; }, 100);
        if (i < 10) {
            program.delegate->hideFloatPanel(false);
            runUntil([] { return false; }, 100);
        }
    }
    const qint64 rss = residentKilobytes();
    notePhase(u"panel shown 11 times"_qs);

    // Typing in the search field a dense word, a sparse one and a single letter, each then back to nothing, a
    // key at a time.
    PasteViewController *shell = program.shell();
    QList<std::pair<Qt::Key, QChar>> keys;
    QStringList typed;
    for (const QString &word : {QStringLiteral("ment"), QStringLiteral("invoice"), QStringLiteral("q")}) {
        for (int i = 0; i < word.size(); ++i) {
            keys.append({Qt::Key(word.at(i).toUpper().unicode()), word.at(i)});
            typed.append(word.left(i + 1));
        }
        for (int i = word.size() - 1; i >= 0; --i) {
            keys.append({Qt::Key_Backspace, QChar()});
            typed.append(u"back to \""_qs + word.left(i) + u'"');
        }
    }
    // Each sample by the key of the word; `whole` waits for the whole result of each key before the next one.
    auto typeWord = [&](QList<QList<double>> &samples, bool whole) {
        samples.resize(keys.size());
        for (int k = 0; k < keys.size(); ++k) {
            PasteItemViewController *list = program.itemList();
            // The application timed: the first one, or the first of the whole result. A result that changes
            // nothing on screen paints nothing: then its application is the end, told by the next application
            // (the rest of a long result) or a while without a paint.
            qint64 appliedAt = 0;
            bool later = false;
            const QMetaObject::Connection connection =
                QObject::connect(list, &PasteItemViewController::snapshotApplied, list, [&] {
                    if (appliedAt != 0) {
                        later = true;
                        app()->armed = false;
                    } else if (!whole || list->fetchedResultsController()->isComplete()) {
                        appliedAt = wallNanoseconds();
                        app()->armPaint();
                    }
                });
            app()->armed = false;
            const qint64 start = wallNanoseconds();
            if (keys.at(k).second.isNull())
                QTest::keyClick(shell->searchField(), keys.at(k).first);
            else
                QTest::keyClick(shell->searchField(), keys.at(k).second.toLatin1());
            qint64 end = 0;
            const bool done = runUntil([&] {
                if (appliedAt == 0)
                    return false;
                if (app()->armedPaintAt != 0)
                    end = app()->armedPaintAt;
                else if (later || wallNanoseconds() - appliedAt > 100000000)
                    end = appliedAt;
                return end != 0;
            });
            QObject::disconnect(connection);
            app()->armed = false;
            if (done)
                samples[k].append(double(end - start) / 1e6);
            runUntil([] { return false; }, 30);
            notePeak((whole ? u"waiting for whole results, "_qs : u"typing, "_qs) + typed.at(k));
        }
    };
    // As fast as someone who types well, without waiting for the rest of long results.
    QList<QList<double>> shownSamples;
    for (int round = 0; round < 3; ++round) {
        typeWord(shownSamples, false);
        notePhase(u"typing, round "_qs + QString::number(round + 1));
    }
    QList<QList<double>> wholeSamples;
    typeWord(wholeSamples, true);
    notePhase(u"waiting for whole results"_qs);
    auto all = [](const QList<QList<double>> &samples) {
        QList<double> joined;
        for (const QList<double> &key : samples)
            joined.append(key);
        return joined;
    };
    const QList<double> keystrokes = all(shownSamples);
    const QList<double> wholeResults = all(wholeSamples);

    // Scrolling, each style in a program of its own, so each starts from a panel just opened.
    QStringList scrollReports;
    for (const int style : {int(PasteListStyle::grid), int(PasteListStyle::richList)}) {
        if (typingOnly)
            break;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scroll"), QString::number(style)});
        child.waitForFinished(300000);
        scrollReports.append(QString::fromUtf8(child.readAllStandardOutput()).trimmed());
    }

    // Every sample over its limit is a miss.
    int misses = 0;
    auto report = [&](const QString &name, const QList<double> &samples, double limit) {
        const auto over = std::count_if(samples.cbegin(), samples.cend(), [&](double ms) { return ms > limit; });
        misses += int(over);
        out << (over > 0 ? "MISS " : "ok   ") << name << " (ms, median of " << samples.size()
            << "): " << median(samples) << "  (max "
            << (samples.isEmpty() ? 0 : *std::max_element(samples.begin(), samples.end())) << ", limit " << limit
            << ", " << over << " over)\n";
    };
    if (!typingOnly)
        report(u"start to ready with the first page of items"_qs, starts, 150);
    report(u"first show to first paint"_qs, {firstShow}, 50);
    report(u"show to first paint"_qs, shows, 50);
    report(u"keystroke to updated list"_qs, keystrokes, 16);
    out << "keystroke to the whole result with its count (ms, median of " << wholeResults.size()
        << "): " << median(wholeResults) << "  (max "
        << (wholeResults.isEmpty() ? 0 : *std::max_element(wholeResults.begin(), wholeResults.end())) << ")\n";
    out << "    by search text: updated list, whole result\n";
    for (int k = 0; k < typed.size(); ++k)
        out << "    " << typed.at(k) << ": " << median(shownSamples.value(k)) << ", " << median(wholeSamples.value(k))
            << "\n";
    const double peakMB = double(statusKilobytes("VmHWM:")) / 1024;
    out << (peakMB > 100 ? "MISS " : "ok   ") << "resident memory with the panel open (MB): " << double(rss) / 1024
        << ", peak over the whole run, typing included: " << peakMB << " (limit 100)\n";
    misses += peakMB > 100 ? 1 : 0;
    out << "    peak (MB) after each phase: " << phasePeaks.join(u", "_qs) << "; last grown in: " << peakReachedIn
        << "\n";
    for (const QString &scroll : scrollReports)
        out << scroll << "\n";
    return misses > 0 ? 1 : 0;
}

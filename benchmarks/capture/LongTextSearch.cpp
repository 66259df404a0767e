// Typing a search in the panel of the real program over a store that holds one very long text (200 MB by default)
// among 2,000 ordinary items: for a word near the start of the long text, one near its end, one that is nowhere,
// one that only the ordinary items hold and one that no item holds from its first letter on (the long text's card is
// then never shown), typed a letter every 100 ms, the time from the last keystroke to the whole result with its count,
// and the longest the main thread was busy at a stretch while typing and waiting. The first round starts with the store
// out of the page cache and nothing searched yet, the second runs again. Started by the long-text-search script, which
// gives it private folders and an X server.
//
//   LongTextSearch [megabytes]
#include "BenchmarkSupport.h"

#include "App/Core/AppDelegate.h"
#include "App/Core/EnglishStringTable.h"
#include "App/Panel/MainContainerViewController.h"
#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/PasteViewController.h"
#include "App/Panel/SearchField.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/Platform.h"
#include "TavrelinKit/FetchedResultsController.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/Utf8Text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int ordinaryItems = 2000;

QByteArray longText(qint64 megabytes)
{
    const QByteArray words = "capture alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike ";
    const qint64 size = megabytes * 1024 * 1024;
    QByteArray text;
    text.reserve(size);
    text += "nearstartneedle ";
    const QByteArray tail = " nearendneedle";
    while (text.size() + words.size() + tail.size() < size)
        text += words;
    text += QByteArray(size - text.size() - tail.size(), 'x');
    text += tail;
    return text;
}

struct Program
{
    std::unique_ptr<AppDelegate> delegate;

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

// The longest time the event loop went without running a 1 ms timer, while armed.
class StallWatch : public QObject
{
public:
    StallWatch()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMs() const { return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

struct Sample
{
    double lastKeyToWholeResult = -1; // -1: not within the time allowed
    qsizetype count = -1;
    double longestStall = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The panel's texts come from the program's string table, as in the program itself.
    EnglishStringTable::install();
    const qint64 megabytes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 200;
    QTextStream out(stdout);

    Program program;
    Platform::setUpDefault();
    program.delegate = std::make_unique<AppDelegate>(QStringList{QStringLiteral("AutoTest")});
    program.delegate->applicationWillFinishLaunching();
    program.delegate->applicationDidFinishLaunching();
    if (!runUntil([&] {
            return program.delegate->windowViewModel->coreDataIsReady() &&
                   program.delegate->windowViewModel->selectedList();
        })) {
        out << "the store did not load\n";
        return 1;
    }

    // The ordinary items, then the long text as the newest item, as a copy would store it.
    PersistenceController &store = PersistenceController::shared();
    bool seeded = false;
    store.performBackgroundTask([&](ManagedObjectContext *context) {
        for (int i = 0; i < ordinaryItems; ++i) {
            auto *item = new PasteItem(context);
            item->setText(QStringLiteral("note %1 about the fillerword of the day").arg(i));
            item->setTimestamp(QDateTime::currentDateTime().addSecs(-ordinaryItems + i));
            item->markModified();
        }
        context->save();
        auto *item = new PasteItem(context);
        item->setText(*Utf8Text::fromUtf8(longText(megabytes)));
        item->markModified();
        context->save();
        seeded = true;
    });
    if (!runUntil([&] { return seeded; }, 600000)) {
        out << "the store was not seeded\n";
        return 1;
    }
    runUntil([] { return false; }, 1000);

    program.delegate->showFloatPanel(PasteFloatPanel::AppearPosition::cursor);
    if (!runUntil([&] { return program.itemList() != nullptr; })) {
        out << "the panel did not open\n";
        return 1;
    }
    SearchField *field = program.shell()->searchField();
    field->setFocus();
    StallWatch stalls;

    // The whole result of the field's text is there: complete, shown, and for the text typed last.
    auto wholeResult = [&](const QString &typed) {
        PasteItemViewController *list = program.itemList();
        return program.delegate->windowViewModel->queryText() == typed &&
               list->fetchedResultsController()->isComplete() &&
               !list->fetchedResultsController()->isReadingWholeResult();
    };
    auto typeWord = [&](const QString &word) {
        Sample sample;
        field->clear();
        runUntil([&] { return wholeResult(QString()); }, 120000);
        runUntil([] { return false; }, 300);
        stalls.reset();
        QElapsedTimer sinceLastKey;
        for (const QChar letter : word) {
            QTest::keyClick(field, letter.toLatin1());
            sinceLastKey.start();
            runUntil([] { return false; }, 100, 1);
        }
        PasteItemViewController *list = program.itemList();
        if (runUntil([&] { return wholeResult(word); }, 120000, 1)) {
            sample.lastKeyToWholeResult = double(sinceLastKey.nsecsElapsed()) / 1e6;
            sample.count = list->fetchedResultsController()->fetchedObjectIDs().size();
        }
        sample.longestStall = stalls.longestMs();
        return sample;
    };

    const QList<std::pair<QString, qsizetype>> words = {{u"nearstartneedle"_qs, 1},
                                                        {u"nearendneedle"_qs, 1},
                                                        {u"nowherezq"_qs, 0},
                                                        {u"fillerword"_qs, ordinaryItems},
                                                        {u"quietzq"_qs, 0}};
    int misses = 0;
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            evictFromPageCache(store.storePath());
        out << (round == 0 ? "first round (store out of the page cache, nothing searched yet)\n"
                           : "second round (the same again)\n");
        for (const auto &[word, expected] : words) {
            const Sample sample = typeWord(word);
            const bool right = sample.count == expected;
            misses += right ? 0 : 1;
            out << "    " << word << ": last keystroke to whole result "
                << (sample.lastKeyToWholeResult < 0 ? u"(none within 120 s)"_qs
                                                    : QString::number(sample.lastKeyToWholeResult, 'f', 1) + u" ms"_qs)
                << ", " << sample.count << " items" << (right ? "" : " (WRONG)") << ", longest main-thread stall "
                << QString::number(sample.longestStall, 'f', 1) << " ms\n";
            out.flush();
        }
    }
    out << "resident memory: now " << statusKilobytes("VmRSS:") / 1024 << " MB, peak "
        << statusKilobytes("VmHWM:") / 1024 << " MB (the seeding included)\n";
    return misses > 0 ? 1 : 0;
}

// The store queries the panel runs most, each checked against its target (a figure misses when any sample is over
// its target; the median and the worst sample are told):
//   newest 50 items matching a search (2 ms), the whole ordered result of a search with its count (100 ms),
//   the whole result of a 1-2 letter search (150 ms), a full refetch of the All list's ordered ids (20 ms),
//   the first keystroke after a cold start: opening the store, its first page and whole result (1 s), and the
//   store file's size per item beyond the item's own bytes (512 bytes).
//
//     StoreBenchmark [--store PATH] [--items N] [--samples N] [--cold] [--only PATTERN] [--hangul]
//
// It also says how many segments each full-text index has.
//
// --hangul times instead a copy of 400,000 Hangul characters: its save on a task context as a capture stores it
// (1 s), and searches for a word near its end and a two-syllable one as the panel runs them: its first page on
// the main thread, the newest 50 and the whole ordered result with its count on a task context; and the first page
// for a word in no item before and after the copy is stored. Each saved sample is deleted again; one copy stays
// in the store afterwards.
//
// A store file that does not exist is seeded with N items (default 100,000, one in a hundred an image) by
// tavrelin-seed-store from the same folder. --cold evicts the store from the page cache and opens it afresh
// before every sample. Exits with 1 when a figure misses its target.
#include "BenchmarkSupport.h"

#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/SearchIndexMerger.h"
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreError.h"
#include "TavrelinKit/StoredBytes.h"
#include "support/PlainTextCapture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <unistd.h>

namespace {

struct Options
{
    QString store;
    int samples = 11;
    bool cold = false;
    QRegularExpression only;
};

Options options;
std::unique_ptr<PersistenceController> controller;
int misses = 0;
QTextStream out(stdout);

// Drops the store's pages from the page cache (they must be written back first).
void evict()
{
    evictFromPageCache(options.store);
}

void openStore()
{
    controller.reset();
    controller = std::make_unique<PersistenceController>(options.store);
    controller->loadPersistentStoresAndWait();
}

Predicate search(const QString &query)
{
    const auto folding = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
    return Predicate::andPredicate(
        {Predicate::orPredicate({Predicate::contains(QStringLiteral("text"), query, folding),
                                 Predicate::contains(QStringLiteral("title"), query, folding)})});
}

FetchRequest searchRequest(const QString &query, int limit)
{
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.setPredicate(search(query));
    request.setFetchLimit(limit);
    return request;
}

void report(const QString &name, double targetMs, QList<double> samples, bool cold, const QString &label)
{
    std::sort(samples.begin(), samples.end());
    const double median = samples.at(samples.size() / 2);
    const auto over = std::count_if(samples.cbegin(), samples.cend(), [&](double ms) { return ms > targetMs; });
    const bool miss = over > 0;
    misses += miss ? 1 : 0;
    out << QStringLiteral("%1 %2: median %3 ms, max %4 ms, target %5 ms, %6 of %7 over%8 (%9)\n")
               .arg(miss ? QStringLiteral("MISS") : QStringLiteral("ok  "), name)
               .arg(median, 0, 'f', 2)
               .arg(samples.last(), 0, 'f', 2)
               .arg(targetMs)
               .arg(over)
               .arg(samples.size())
               .arg(cold ? QStringLiteral(", cold") : QString(), label);
    out.flush();
}

// Runs `work` once to warm up (unless cold), then `samples` times, and reports the samples against a target.
void figure(const QString &name, double targetMs, const std::function<QString()> &work, bool alwaysCold = false)
{
    if (!options.only.match(name).hasMatch())
        return;
    const bool cold = options.cold || alwaysCold;
    QList<double> samples;
    QString label;
    double warmUpMs = -1;
    if (!cold) {
        QElapsedTimer timer;
        timer.start();
        label = work();
        warmUpMs = double(timer.nsecsElapsed()) / 1e6;
    }
    const int count = cold ? std::min(options.samples, 3) : options.samples;
    for (int i = 0; i < count; ++i) {
        if (cold) {
            controller.reset();
            evict();
        }
        QElapsedTimer timer;
        timer.start();
        if (cold)
            openStore();
        label = work();
        samples.append(double(timer.nsecsElapsed()) / 1e6);
    }
    if (warmUpMs >= 0)
        label += QStringLiteral("; warm-up run %1 ms").arg(warmUpMs, 0, 'f', 2);
    report(name, targetMs, samples, cold, label);
}

QString newestFifty(const QString &query)
{
    const ObjectIDList ids = controller->viewContext()->fetchObjectIDs(searchRequest(query, 50));
    return QStringLiteral("%1 found").arg(ids.size());
}

QString wholeResult(const QString &query)
{
    const ObjectIDList ids = controller->viewContext()->fetchObjectIDs(searchRequest(query, 0));
    return QStringLiteral("%1 found").arg(ids.size());
}

// What the item list does for a keystroke: its first page, then the whole result that sets the count.
QString keystroke(const QString &query)
{
    ManagedObjectContext *context = controller->viewContext();
    const ObjectIDPrefix first = context->fetchFirstObjectIDs(searchRequest(query, 0), 200);
    const ObjectIDList ids = context->fetchObjectIDs(searchRequest(query, 0));
    return QStringLiteral("first page %1, %2 found").arg(first.ids.size()).arg(ids.size());
}

QString allList()
{
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.setPredicate(
        Predicate::andPredicate({Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false)}));
    const ObjectIDList ids = controller->viewContext()->fetchObjectIDs(request);
    return QStringLiteral("%1 ids").arg(ids.size());
}

// Runs the block on a task context, as captures and the panel's whole results do, and waits for it.
void onTaskContext(const std::function<void(ManagedObjectContext *)> &block)
{
    controller->performBackgroundTask(block);
    controller->waitForBackgroundTasks();
    QCoreApplication::processEvents();
}

constexpr int hangulLength = 400000;

// Syllables of the first part of the Hangul block in words of two to four; the needles are made of syllables from
// its end, which the filler never holds, and stand a few hundred characters before the end.
QString hangulNeedleWord()
{
    static const char16_t word[] = {0xD750, 0xD761, 0xD772, 0xD783};
    return QString::fromUtf16(word, 4);
}

QString hangulNeedlePair()
{
    static const char16_t pair[] = {0xD794, 0xD7A3};
    return QString::fromUtf16(pair, 2);
}

QString hangulText(unsigned variant)
{
    std::mt19937 random(variant);
    QString text;
    text.reserve(hangulLength);
    const QString tail =
        QLatin1Char(' ') + hangulNeedleWord() + QLatin1Char(' ') + hangulNeedlePair() + QLatin1Char(' ');
    while (text.size() < hangulLength - 400) {
        const int syllables = 2 + int(random() % 3);
        for (int i = 0; i < syllables; ++i)
            text += QChar(char16_t(0xAC00 + random() % 2000));
        text += QLatin1Char(' ');
    }
    text += tail;
    while (text.size() < hangulLength)
        text += QChar(char16_t(0xAC00 + random() % 2000));
    return text;
}

// A plain-text capture, saved.
ObjectID saveText(const QString &text)
{
    ObjectID id;
    onTaskContext([&](ManagedObjectContext *context) {
        PasteItem *item = insertPlainTextCapture(context, text, QDateTime::currentDateTime());
        context->save();
        id = item->objectID();
    });
    return id;
}

void deleteItem(const ObjectID &id)
{
    onTaskContext([&](ManagedObjectContext *context) {
        if (auto *item = context->existingObject<PasteItem>(id)) {
            if (PasteItemData *data = item->itemData())
                context->deleteObject(data);
            context->deleteObject(item);
            context->save();
        }
    });
}

void hangulSave()
{
    const QString name = QStringLiteral("save of 400,000 Hangul characters");
    if (!options.only.match(name).hasMatch())
        return;
    QList<double> samples;
    const int count = options.cold ? std::min(options.samples, 5) : options.samples;
    for (int i = 0; i <= count; ++i) {
        const QString text = hangulText(1000 + i);
        if (options.cold) {
            controller.reset();
            evict();
            openStore();
        }
        QElapsedTimer timer;
        timer.start();
        const ObjectID id = saveText(text);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i > 0 || options.cold)
            samples.append(ms);
        deleteItem(id);
    }
    report(name, 1000, samples, options.cold, QStringLiteral("saved on a task context, then deleted"));
}

QString describe(const ObjectIDList &ids, const ObjectID &longItem)
{
    return QStringLiteral("%1 found, the long text %2")
        .arg(ids.size())
        .arg(ids.contains(longItem) ? u"among them"_qs : u"NOT among them"_qs);
}

// The panel's first page for a word that is in no item: what the rest of the store costs it, and what a stored long
// text (left to the whole result) adds to that.
void firstPageForAbsentWord(const QString &when)
{
    figure(QStringLiteral("panel's first page (newest 50) for a word in no item, %1").arg(when), 2, [] {
        const ObjectIDPrefix first = controller->viewContext()->fetchFirstObjectIDs(searchRequest(u"wxyz"_qs, 0), 50);
        return QStringLiteral("%1 found").arg(first.ids.size());
    });
}

void hangulSearches()
{
    firstPageForAbsentWord(u"before the long text is stored"_qs);
    const ObjectID longItem = saveText(hangulText(1));
    firstPageForAbsentWord(u"with the long text stored"_qs);
    for (const auto &[label, query] : {std::pair{u"a Hangul word near the end"_qs, hangulNeedleWord()},
                                       std::pair{u"a two-syllable Hangul word near the end"_qs, hangulNeedlePair()}}) {
        const QString q = query;
        figure(QStringLiteral("panel's first page (newest 50) for %1").arg(label), 2, [&]() -> QString {
            const ObjectIDPrefix first = controller->viewContext()->fetchFirstObjectIDs(searchRequest(q, 0), 50);
            return describe(first.ids, longItem) +
                   (first.complete ? u", complete"_qs : u", incomplete (the whole result follows)"_qs);
        });
        figure(QStringLiteral("newest 50 on a task context for %1").arg(label), 2, [&] {
            ObjectIDList ids;
            onTaskContext([&](ManagedObjectContext *context) { ids = context->fetchObjectIDs(searchRequest(q, 50)); });
            return describe(ids, longItem);
        });
        figure(QStringLiteral("whole ordered result with its count on a task context for %1").arg(label), 100, [&] {
            ObjectIDList ids;
            onTaskContext([&](ManagedObjectContext *context) { ids = context->fetchObjectIDs(searchRequest(q, 0)); });
            return describe(ids, longItem);
        });
    }
}

qint64 queryInt(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// The file's size beyond what the items themselves hold: their texts, titles, thumbnails and clipboard data.
void storeSize()
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(options.store).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        out << "MISS store size: the store could not be read\n";
        ++misses;
        return;
    }
    StoredBytes::registerFunctions(db);
    const qint64 items = queryInt(db, "SELECT count(*) FROM PasteItem");
    // The clipboard data as the user copied it, however the store keeps it.
    const qint64 own = queryInt(db, "SELECT (SELECT coalesce(sum(length(CAST(text AS BLOB))), 0) + "
                                    "coalesce(sum(length(CAST(title AS BLOB))), 0) + "
                                    "coalesce(sum(length(thumbnailImage)), 0) FROM PasteItem) + "
                                    "(SELECT coalesce(sum(tavrelin_unpacked_length(pasteboardData)), 0) FROM "
                                    "PasteItemData)");
    const qint64 dataGivenBack = queryInt(db, "SELECT coalesce(sum(tavrelin_unpacked_length(pasteboardData)), 0) - "
                                              "coalesce(sum(length(pasteboardData)), 0) FROM PasteItemData");
    const qint64 used = queryInt(db, "PRAGMA page_count") - queryInt(db, "PRAGMA freelist_count");
    const qint64 bytes = used * queryInt(db, "PRAGMA page_size");
    sqlite3_close(db);
    const double beyond = items > 0 ? double(bytes - own) / double(items) : 0;
    const bool miss = beyond > 512;
    misses += miss ? 1 : 0;
    const double givenBack = items > 0 ? double(dataGivenBack) / double(items) : 0;
    out << QStringLiteral("%1 store file per item beyond its own bytes: %2 bytes, target 512 (%3 items, %4 MB in "
                          "use, items' own %5 MB, file %6 MB; the clipboard data's compression gives back %7 bytes "
                          "per item)\n")
               .arg(miss ? QStringLiteral("MISS") : QStringLiteral("ok  "))
               .arg(beyond, 0, 'f', 0)
               .arg(items)
               .arg(double(bytes) / 1e6, 0, 'f', 1)
               .arg(double(own) / 1e6, 0, 'f', 1)
               .arg(double(QFileInfo(options.store).size()) / 1e6, 0, 'f', 1)
               .arg(givenBack, 0, 'f', 0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the store's queries against their targets."));
    parser.addHelpOption();
    const QCommandLineOption storeOption(QStringLiteral("store"), QStringLiteral("The store file."),
                                         QStringLiteral("path"));
    const QCommandLineOption itemsOption(QStringLiteral("items"),
                                         QStringLiteral("Items to seed a store that does not exist with."),
                                         QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption samplesOption(QStringLiteral("samples"), QStringLiteral("Samples per figure."),
                                           QStringLiteral("n"), QStringLiteral("11"));
    const QCommandLineOption coldOption(QStringLiteral("cold"),
                                        QStringLiteral("Evict the store from the page cache before every sample."));
    const QCommandLineOption onlyOption(QStringLiteral("only"),
                                        QStringLiteral("Measure only the figures whose names match."),
                                        QStringLiteral("pattern"));
    const QCommandLineOption hangulOption(QStringLiteral("hangul"),
                                          QStringLiteral("Time a copy of 400,000 Hangul characters instead."));
    parser.addOptions({storeOption, itemsOption, samplesOption, coldOption, onlyOption, hangulOption});
    parser.process(application);
    const int items = parser.value(itemsOption).toInt();
    options.store = parser.isSet(storeOption)
                        ? parser.value(storeOption)
                        : QStringLiteral("%1/store-benchmark-%2.sqlite").arg(QDir::tempPath()).arg(items);
    options.samples = std::max(1, parser.value(samplesOption).toInt());
    options.cold = parser.isSet(coldOption);
    options.only = QRegularExpression(parser.value(onlyOption));

    if (!QFileInfo::exists(options.store)) {
        out << "Seeding " << options.store << " with " << items << " items\n";
        out.flush();
        const int status =
            QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrelin-seed-store"),
                              {QStringLiteral("--store"), options.store, QStringLiteral("--count"),
                               QString::number(items), QStringLiteral("--images"), QString::number(items / 100)});
        if (status != 0) {
            out << "seeding failed\n";
            return 2;
        }
    }
    openStore();
    try {
        // Each query of a full-text index looks its terms up in every segment.
        StoreConnection connection(options.store, StoreConnection::ReadOnly);
        out << QStringLiteral("search index segments: %1 trigram, %2 short\n")
                   .arg(SearchIndexMerger::segmentCount(connection, QStringLiteral("PasteItemSearch")))
                   .arg(SearchIndexMerger::segmentCount(connection, QStringLiteral("PasteItemShortSearch")));
        out.flush();
    } catch (const StoreError &error) {
        out << "search index segments: not read (" << error.message() << ")\n";
    }

    if (parser.isSet(hangulOption)) {
        hangulSave();
        hangulSearches();
        controller.reset();
        return misses > 0 ? 1 : 0;
    }

    // In about 2 % of the items ("o be"), in a sixth ("ment"), with a diacritic folded, and in none.
    for (const char *query : {"o be", "ment", "cafe", "wxyz"})
        figure(QStringLiteral("newest 50 matching \"%1\"").arg(QLatin1String(query)), 2,
               [&] { return newestFifty(QLatin1String(query)); });
    for (const char *query : {"ment", "o be", "management"})
        figure(QStringLiteral("whole ordered result of \"%1\" with its count").arg(QLatin1String(query)), 100,
               [&] { return wholeResult(QLatin1String(query)); });
    for (const char *query : {"e", "m", "qu", "qz"})
        figure(QStringLiteral("whole result of \"%1\"").arg(QLatin1String(query)), 150,
               [&] { return wholeResult(QLatin1String(query)); });
    figure(QStringLiteral("All-list refetch"), 20, allList);
    figure(
        QStringLiteral("first keystroke \"m\" after a cold start"), 1000, [] { return keystroke(u"m"_qs); }, true);
    controller.reset();
    if (options.only.match(QStringLiteral("store file per item")).hasMatch())
        storeSize();
    return misses > 0 ? 1 : 0;
}

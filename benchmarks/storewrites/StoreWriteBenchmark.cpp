// Times the saves whose cost the store's triggers add to, on the store in $XDG_DATA_HOME: a captured text of a
// typical size saved alone (as capture saves it, 200 times, each its own transaction), and 1,000 items (100 of
// them images) deleted in one save (5 rounds, the first with the store evicted from the page cache). With
// --without-triggers the triggers that keep the text prefixes and count the order's outside changes are dropped
// first, which gives the figures without them. Prints the median, the 95th percentile and the worst sample of
// each, and the peak resident memory.
#include "BenchmarkSupport.h"

#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <random>
#include <sqlite3.h>

namespace {

constexpr int kCaptures = 200;
constexpr int kDeletionRounds = 5;
constexpr int kDeletedTexts = 900;
constexpr int kDeletedImages = 100;

QTextStream out(stdout);

bool dropTriggers(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    char *error = nullptr;
    const int rc = sqlite3_exec(db,
                                "DROP TRIGGER PasteItemTextPrefix_insert; DROP TRIGGER PasteItemTextPrefix_update; "
                                "DROP TRIGGER PasteItemTextPrefix_delete; DROP TRIGGER PasteItemOrderGuard_insert; "
                                "DROP TRIGGER PasteItemOrderGuard_delete; DROP TRIGGER PasteItemOrderGuard_update;",
                                nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
        out << "could not drop the triggers: " << error << "\n";
    sqlite3_free(error);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

void report(const char *name, const QList<double> &samples)
{
    out << QStringLiteral("%1: median %2 ms, 95th percentile %3 ms, worst %4 ms (%5 samples)\n")
               .arg(QLatin1String(name))
               .arg(median(samples), 0, 'f', 2)
               .arg(percentile(samples, 0.95), 0, 'f', 2)
               .arg(*std::max_element(samples.begin(), samples.end()), 0, 'f', 2)
               .arg(samples.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const bool withoutTriggers = application.arguments().contains(QStringLiteral("--without-triggers"));
    const QString path = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/tavrelin/Tavrelin.sqlite");
    {
        // Brought to the current version first, so the triggers exist to be dropped.
        PersistenceController migrate(path);
        migrate.loadPersistentStoresAndWait();
    }
    if (withoutTriggers && !dropTriggers(path))
        return 1;
    out << (withoutTriggers ? "without the triggers\n" : "with the triggers\n");

    PersistenceController store(path);
    store.loadPersistentStoresAndWait();
    ManagedObjectContext *context = store.viewContext();

    // Texts of the size most copies have: a line to a short paragraph.
    std::mt19937 random(7);
    const QString words[] = {u"invoice"_qs,  u"meeting"_qs, u"https://example.org/a/b?c=1"_qs,
                             u"tomorrow"_qs, u"Straße"_qs,  u"naïve"_qs,
                             u"42"_qs,       u"deploy"_qs};
    QList<double> captures;
    QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kCaptures; ++i) {
        QString text;
        const int count = std::uniform_int_distribution<int>(3, 30)(random);
        for (int w = 0; w < count; ++w)
            text += words[std::uniform_int_distribution<int>(0, 7)(random)] + u' ';
        text += QString::number(i);
        auto *item = new PasteItem(context);
        item->setText(text);
        item->setBaseUniformType(CommonPasteboardType::text);
        item->setTimestamp(now.addMSecs(i));
        item->markModified();
        QElapsedTimer timer;
        timer.start();
        context->save();
        captures.append(double(timer.nsecsElapsed()) / 1e6);
    }
    report("save of one captured text", captures);

    QList<double> deletions;
    for (int round = 0; round < kDeletionRounds; ++round) {
        context->reset();
        const auto newest = [&](const QString &type, int count) {
            FetchRequest request = PasteItem::createAllItemsFetchRequest();
            request.setPredicate(Predicate::compare(u"baseUniformType"_qs, Predicate::Equal, type));
            request.setSortDescriptors({SortDescriptor{u"timestamp"_qs, false}});
            request.setFetchLimit(count);
            return context->fetch(request);
        };
        const QList<ManagedObject *> doomed =
            newest(CommonPasteboardType::text, kDeletedTexts) + newest(CommonPasteboardType::image, kDeletedImages);
        if (round == 0)
            evictFromPageCache(path);
        QElapsedTimer timer;
        timer.start();
        for (ManagedObject *object : std::as_const(doomed))
            context->deleteObject(object);
        context->save();
        deletions.append(double(timer.nsecsElapsed()) / 1e6);
        out << QStringLiteral("deletion round %1 (%2): %3 items in %4 ms\n")
                   .arg(round)
                   .arg(round == 0 ? u"cold"_qs : u"warm"_qs)
                   .arg(doomed.size())
                   .arg(deletions.last(), 0, 'f', 1);
    }
    report("save deleting 1,000 items", deletions);
    out << "peak resident memory: " << statusKilobytes("VmHWM:") / 1024 << " MiB\n";
    return 0;
}

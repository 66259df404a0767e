// Saves items into the store given as the first argument, one transaction after the other, until it is
// killed; after each save has returned it prints "saved <row id> <text>" on its own line.
// With "session <text>..." after the store it runs as the program does for a short while instead: loads the
// store, sets up the All list, saves one item per text on a task context (printing the same line), lets
// the main thread merge them and ends normally.
#include "Platform/Dispatch.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PersistenceController.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstring>
#include <future>

namespace {
PasteItem *makeItem(ManagedObjectContext *context, const QString &text, const QByteArray &payload)
{
    auto *item = new PasteItem(context);
    item->setText(text);
    item->setTimestamp(QDateTime::currentDateTimeUtc());
    auto *data = new PasteItemData(context);
    data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), payload}});
    item->setItemData(data);
    return item;
}

void printSaved(const PasteItem *item, const QString &text)
{
    std::printf("saved %lld %s\n", static_cast<long long>(item->objectID().rowID()), qPrintable(text));
    std::fflush(stdout);
}

int runSession(PersistenceController &store, const QStringList &texts)
{
    bool loaded = false;
    store.loadPersistentStores([&](const std::optional<StoreError> &error) { loaded = !error; });
    if (!loaded)
        return 3;
    store.setUpDefaultAllList();
    for (const QString &text : texts) {
        std::promise<bool> saved;
        store.performBackgroundTask([&](ManagedObjectContext *context) {
            PasteItem *item = makeItem(context, text, text.toUtf8());
            try {
                context->save();
                printSaved(item, text);
                saved.set_value(true);
            } catch (const StoreError &) {
                saved.set_value(false);
            }
        });
        if (!saved.get_future().get())
            return 4;
        for (int round = 0; round < 100 && MainQueue::pendingCount() > 0; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    PersistenceController store(QString::fromLocal8Bit(argv[1]));
    if (argc >= 3 && std::strcmp(argv[2], "session") == 0)
        return runSession(store, application.arguments().mid(3));

    store.loadPersistentStoresAndWait();
    ManagedObjectContext *context = store.viewContext();
    // Large enough that the journal is copied into the file (a checkpoint) now and then during the stream.
    const QByteArray payload(64 * 1024, 'p');
    for (int i = 1;; ++i) {
        const QString text = QStringLiteral("save %1").arg(i);
        PasteItem *item = makeItem(context, text, payload);
        context->save();
        printSaved(item, text);
        if (i % 50 == 0)
            context->reset();
    }
}

// Saves items into the store given as the first argument, one transaction after the other, until it is
// killed; after each save has returned it prints "saved <row id> <text>" on its own line.
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PersistenceController.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    PersistenceController store(QString::fromLocal8Bit(argv[1]));
    store.loadPersistentStoresAndWait();
    ManagedObjectContext *context = store.viewContext();
    const QByteArray payload(16 * 1024, 'p');
    for (int i = 1;; ++i) {
        auto *item = new PasteItem(context);
        const QString text = QStringLiteral("save %1").arg(i);
        item->setText(text);
        auto *data = new PasteItemData(context);
        data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), payload}});
        item->setItemData(data);
        context->save();
        std::printf("saved %lld %s\n", static_cast<long long>(item->objectID().rowID()), qPrintable(text));
        std::fflush(stdout);
        if (i % 50 == 0)
            context->reset();
    }
}

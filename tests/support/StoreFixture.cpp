#include "support/StoreFixture.h"

#include "Platform/Dispatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimeZone>
#include <exception>
#include <future>

void StoreFixture::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    m_store = std::make_unique<PersistenceController>(storePath());
    m_store->loadPersistentStoresAndWait();
}

void StoreFixture::TearDown()
{
    drainMainQueue();
    m_store.reset();
}

std::unique_ptr<PersistenceController> StoreFixture::openSecondController()
{
    auto second = std::make_unique<PersistenceController>(storePath());
    second->loadPersistentStoresAndWait();
    return second;
}

void StoreFixture::performAndWait(PersistenceController &store,
                                  const std::function<void(ManagedObjectContext *)> &block)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    store.performBackgroundTask([block, done](ManagedObjectContext *context) {
        try {
            block(context);
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

void StoreFixture::runTask(PersistenceController &store, const std::function<void(ManagedObjectContext *)> &block)
{
    performAndWait(store, block);
    drainMainQueue();
}

void StoreFixture::drainMainQueue()
{
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (MainQueue::pendingCount() == 0)
            break;
    }
}

PasteItem *StoreFixture::makeItem(ManagedObjectContext *context, const QString &text, const QDateTime &timestamp)
{
    auto *item = new PasteItem(context);
    item->setText(text);
    item->setTimestamp(timestamp);
    item->markModified();
    return item;
}

QDateTime StoreFixture::at(int second)
{
    return QDateTime(QDate(2024, 3, 1), QTime(9, 0), QTimeZone::utc()).addSecs(second);
}

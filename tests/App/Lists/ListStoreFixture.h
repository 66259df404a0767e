// A real store in a temporary folder, a fake clock in Berlin time and helpers to fill it with items and lists.
#pragma once

#include "support/FakeClock.h"

#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

class ListStoreFixture : public testing::Test
{
protected:
    static QDateTime inBerlin(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone("Europe/Berlin"));
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_store = std::make_unique<PersistenceController>(m_folder.filePath(QStringLiteral("Tavrelin.sqlite")));
        m_store->loadPersistentStoresAndWait();
        context = m_store->viewContext();
    }

    // A new store on the same file, as the next start of the program sees it.
    void reopenStore()
    {
        m_store.reset();
        m_store = std::make_unique<PersistenceController>(m_folder.filePath(QStringLiteral("Tavrelin.sqlite")));
        m_store->loadPersistentStoresAndWait();
        context = m_store->viewContext();
    }

    PasteList *makeList(qint16 listType, const QByteArray &filterRuleData = {})
    {
        auto *list = new PasteList(context);
        list->setName(QStringLiteral("List"));
        list->setListType(listType);
        list->setListStyle(1);
        list->setSortWeight(0);
        if (!filterRuleData.isNull())
            list->setFilterRuleData(filterRuleData);
        return list;
    }

    QString storePath() const { return m_folder.filePath(QStringLiteral("Tavrelin.sqlite")); }

    FakeClock clock{inBerlin(2025, 10, 27, 10), QTimeZone("Europe/Berlin")};
    ManagedObjectContext *context = nullptr;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<PersistenceController> m_store;
};

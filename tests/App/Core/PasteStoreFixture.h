// A store of its own in a temporary folder, settings in memory and a fake clock, for the tests that turn
// snapshots into stored items and those that write stored items back.
#pragma once

#include "support/FakeClock.h"

#include "App/Core/Settings.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PersistenceController.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A derived fixture that overrides SetUp has to call this one first, since context is null until
// then.
class PasteStoreFixture : public testing::Test
{
protected:
    // The settings object is installed before the defaults are registered, so that they land in
    // this test's own settings. The store must be loaded before its context is handed out.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        platform.setSharedDefaults(std::make_unique<UserDefaults>());
        registerDefaultSettings(QProcessEnvironment());
        store = std::make_unique<PersistenceController>(m_folder.filePath(QStringLiteral("Tavrelin.sqlite")));
        store->loadPersistentStoresAndWait();
        context = store->viewContext();
    }

    // An item of the base type with the text and these stored entries.
    PasteItem *makeItem(const QString &baseType, const QString &text, const QList<PasteItemDataStruct> &entries = {})
    {
        // The new objects are only registered in the context; a test that needs them stored calls
        // context->save() itself.
        auto *item = new PasteItem(context);
        item->setBaseUniformType(baseType);
        item->setText(text);
        item->setTimestamp(clock.now());
        // Without entries the item gets no PasteItemData at all, which differs from one with an
        // empty list. The writer tests use this for an item that has text but nothing stored.
        if (!entries.isEmpty()) {
            auto *data = new PasteItemData(context);
            data->savePasteboardData(entries);
            item->setItemData(data);
        }
        return item;
    }
    PasteItem *makeTextItem(const QString &text)
    {
        return makeItem(CommonPasteboardType::text, text, {{CommonPasteboardType::string, text.toUtf8()}});
    }
    PasteItem *makeRichTextItem(const QString &text)
    {
        // The rich text is always the fixed word x, whatever the text is, so a test can tell which
        // of the two forms was written. The entries are stored with rtf first, and tests compare
        // the types in that order.
        PasteItem *item = makeItem(CommonPasteboardType::text, text,
                                   {{CommonPasteboardType::rtf, QByteArrayLiteral("{\\rtf1 x}")},
                                    {CommonPasteboardType::string, text.toUtf8()}});
        item->setRtfData(QByteArrayLiteral("{\\rtf1 x}"));
        return item;
    }

    Application *makeApplication(const QString &bundleID, const QString &name = QStringLiteral("App"))
    {
        auto *application = new Application(context);
        application->setBundleID(bundleID);
        application->setName(name);
        return application;
    }

    QList<PasteItem *> allItems() { return context->fetch<PasteItem>(PasteItem::fetchRequest()); }

    FakeClock clock;
    Platform platform;
    std::unique_ptr<PersistenceController> store;
    // Borrowed from store, which has to outlive every use of it.
    ManagedObjectContext *context = nullptr;

private:
    QTemporaryDir m_folder;
};

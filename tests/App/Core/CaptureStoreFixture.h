// A store of its own in a temporary folder, settings in memory and a fake clock, for the capture tests that
// turn snapshots into stored items.
#pragma once

#include "support/FakeClock.h"

#include "App/Core/Settings.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class CaptureStoreFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Ends SetUp here when the folder could not be made, so that no store is opened at a
        // meaningless path.
        ASSERT_TRUE(m_folder.isValid());
        platform.setSharedDefaults(std::make_unique<UserDefaults>());
        // Needs the shared defaults set just above. The empty environment keeps variables of the
        // machine that runs the tests out of the settings.
        registerDefaultSettings(QProcessEnvironment());
        store = std::make_unique<PersistenceController>(m_folder.filePath(QStringLiteral("Tavrelin.sqlite")));
        store->loadPersistentStoresAndWait();
        context = store->viewContext();
    }

    // Creates the application in the view context without saving it. A test that needs it in the
    // file has to save the context itself.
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
    // Taken from the store, which has to outlive its use; null until SetUp has run.
    ManagedObjectContext *context = nullptr;

private:
    QTemporaryDir m_folder;
};

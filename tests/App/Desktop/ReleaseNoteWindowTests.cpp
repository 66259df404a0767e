// The release-note window: one record as plain text, and its closing reported to the window router.
#include "App/Desktop/ReleaseNoteWindowController.h"

#include "../Core/DelegateTestSettings.h"
#include "App/Panel/WindowViewModel.h"
#include "SystemMessageKit/SystemMessageManager.h"
#include "support/EnglishStrings.h"

#include <QCoreApplication>

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
// Shows one release-note record in a window and closes it, first without a view model and then
// with one. The text must hold the record's version and notes both times. Closing must emit a
// request through the model's showWindow signal when a model is set, and must work without one.
// The message configuration and the translator are process-wide, so they are set before the first
// window and undone at the end.
TEST(ReleaseNoteWindowTest, ShowsTheRecordAndReportsItsClosingOnlyWithAViewModel)
{
    Platform platform;
    useSettingsInMemory(platform);
    EnglishStrings strings;
    QCoreApplication::installTranslator(&strings);
    SystemMessageManager::setConfiguration(SystemMessageManager::releaseNoteConfiguration());
    CKRecord record(QStringLiteral("ReleaseNote"), CKRecordID{QStringLiteral("r"), {}});
    record.setObject(QStringLiteral("version"), QStringLiteral("1.2"));
    record.setObject(QStringLiteral("notes"), QStringLiteral("Faster search."));

    // Declared outside the loop, so the model outlives each window that points to it.
    WindowViewModel model;
    QList<WindowViewModel::WindowType> requests;
    QObject::connect(&model, &WindowViewModel::showWindow,
                     [&](const WindowViewModel::WindowType &request) { requests.append(request); });
    for (const bool withModel : {false, true}) {
        ReleaseNoteWindowController window;
        if (withModel)
            window.windowViewModel = &model;
        window.showRecord(record);
        EXPECT_TRUE(window.text().contains(QLatin1String("1.2")));
        EXPECT_TRUE(window.text().contains(QLatin1String("Faster search.")));
        window.show();
        window.close();
        // The list is not cleared between the passes. It must be empty after the first and hold a
        // single request after the second, so one close may not report twice.
        ASSERT_EQ(requests.size(), withModel ? 1 : 0);
        if (withModel) {
            EXPECT_EQ(requests[0].kind, WindowViewModel::WindowType::Kind::close);
            // The pointer is compared while the window still exists, since it is a local of this
            // pass.
            EXPECT_EQ(requests[0].window, &window);
        }
    }
    SystemMessageManager::setConfiguration(SystemMessageConfiguration());
    QCoreApplication::removeTranslator(&strings);
}
} // namespace

// The Labs pane: off on a fresh profile, and each switch writes its own Boolean at once.
#include "App/Preferences/LabsViewController.h"

#include "App/Core/Settings.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <gtest/gtest.h>

namespace {

TEST(LabsPane, eachSwitchShowsAndWritesItsOwnSetting)
{
    // The pane is built without arguments, so the platform, its defaults and the registered
    // settings have to stand before the first pane is made.
    Platform platform;
    platform.setSharedDefaults(std::make_unique<UserDefaults>());
    platform.sharedDefaults().registerDefaults(defaultSettings());
    LabsViewController pane;
    const std::pair<QCheckBox *, SettingsKey> switches[] = {
        {pane.enableNewPinWindowFeature, SettingsKey::enableNewPinWindowFeature},
        {pane.fetchTitleForLinkItemsAutomatically, SettingsKey::enableLinkPreview},
        {pane.hexColorAutomaticRecognitionButton, SettingsKey::enableHexColorAutomaticRecognition},
    };
    for (const auto &[button, key] : switches) {
        SCOPED_TRACE(rawValue(key).toStdString());
        EXPECT_FALSE(button->isChecked());
        const QVariantMap before = platform.sharedDefaults().persistentValues();
        button->click();
        // The whole stored map is compared, not one key, so a click that also wrote a neighbour's
        // setting would fail here. Values left by the switches tried earlier are already in the
        // copy.
        QVariantMap expected = before;
        expected.insert(rawValue(key), true);
        EXPECT_EQ(platform.sharedDefaults().persistentValues(), expected);
        button->click();
        // Switching off has to store false rather than drop the key: for a missing key value()
        // gives an invalid QVariant, which does not equal QVariant(false).
        EXPECT_EQ(platform.sharedDefaults().persistentValues().value(rawValue(key)), QVariant(false));
    }
    // Built again, the pane shows what is stored.
    platform.sharedDefaults().setValue(SettingsKey::enableLinkPreview, true);
    LabsViewController again;
    EXPECT_FALSE(again.enableNewPinWindowFeature->isChecked());
    EXPECT_TRUE(again.fetchTitleForLinkItemsAutomatically->isChecked());
}

} // namespace

// What the tests of the application delegate share: settings in memory as after the first start, and running
// the main queue's work with the short delays that follow it.
#pragma once

#include "App/Core/Settings.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <memory>

// Shared and standard settings in memory, the defaults registered and the first launch behind.
inline void useSettingsInMemory(Platform &platform)
{
    platform.setSharedDefaults(std::make_unique<UserDefaults>());
    platform.setStandardDefaults(std::make_unique<UserDefaults>());
    platform.sharedDefaults().registerDefaults(defaultSettings());
    platform.sharedDefaults().setValue(SettingsKey::firstLaunched, true);
}

// Runs the work the main queue holds and the deferred deletions that follow it, three times, moving the clock
// on by the step each time so short delays fire.
inline void settleMainQueue(FakeClock &clock, double step)
{
    for (int round = 0; round < 3; ++round) {
        FakeClock::drainMainQueue();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock.advance(step);
    }
}

// Capture: the timer that polls the general pasteboard while monitoring is on.
#include "App/Core/AppDelegate.h"

#include "App/Core/Settings.h"

void AppDelegate::updateMonitoring(bool enabled)
{
    if (enabled && !checkPasteboardTimer)
        startCheckPasteboardTimer();
    else if (!enabled)
        checkPasteboardTimer.reset();
}

void AppDelegate::startCheckPasteboardTimer()
{
    checkPasteboardTimer =
        std::make_unique<DispatchTimer>(effectiveMonitorPasteboardInterval(), [this] { checkPasteboard(); });
    checkPasteboardTimer->start();
}

void AppDelegate::checkPasteboard() {}

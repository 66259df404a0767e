// Global hot keys from the recorded shortcuts.
#include "App/Core/AppDelegate.h"

void AppDelegate::registerGlobalShortcuts() {}

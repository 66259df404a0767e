// Tidying up after the store has loaded and after each wake.
#include "App/Core/AppDelegate.h"

void AppDelegate::cleanTemporaryFolderInBackground() {}

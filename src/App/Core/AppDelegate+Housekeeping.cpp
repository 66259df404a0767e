// Tidying up after the store has loaded and after each wake.
#include "App/Core/AppDelegate.h"

#include "App/Core/TemporaryFolderCleaner.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"

#include <QThreadPool>

void AppDelegate::cleanTemporaryFolderInBackground()
{
    QThreadPool::globalInstance()->start([] { cleanTemporaryFolder(); }, QThread::LowestPriority);
}

void AppDelegate::cleanTemporaryFolder()
{
    const QString folder = Platform::privateTemporaryDirectory();
    if (!folder.isEmpty())
        TemporaryFolderCleaner::clean(folder, Clock::current().now());
}

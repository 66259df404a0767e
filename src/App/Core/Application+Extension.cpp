#include "App/Core/Application+Extension.h"

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ManagedObjectContext.h"

#include <QFileInfo>
#include <chrono>
#include <future>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("Application"));
    return log;
}

std::optional<QByteArray> nonEmpty(const QByteArray &bytes)
{
    return bytes.isEmpty() ? std::nullopt : std::optional(bytes);
}

// The workspace reads desktop files and renders icons on the main thread only. A context on another queue
// asks there and waits, but never for long: a main thread that is itself waiting for this context answers
// nothing, and then the application is not known.
std::optional<RunningApplication> applicationBundleAt(const QString &path)
{
    const auto lookUp = [path] { return Platform::shared().workspace().applicationAtPath(path); };
    if (MainQueue::isCurrent())
        return lookUp();
    auto answer = std::make_shared<std::promise<std::optional<RunningApplication>>>();
    std::future<std::optional<RunningApplication>> future = answer->get_future();
    MainQueue::async([answer, lookUp] { answer->set_value(lookUp()); });
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        logger().error("The workspace did not answer for an application file in time");
        return std::nullopt;
    }
    return future.get();
}
} // namespace

Application *getOrCreateApplication(const RunningApplication &runningApplication, ManagedObjectContext *context)
{
    const QString bundleID = runningApplication.bundleIdentifier;
    if (bundleID.isEmpty())
        return nullptr;

    // The workspace answers the front application with the icon of its desktop file already read, so nothing
    // here has to ask it again from this context's queue.
    std::optional<QByteArray> icon;
    const QString path =
        runningApplication.bundleURL.isLocalFile() ? runningApplication.bundleURL.toLocalFile() : QString();
    if (!path.isEmpty()) {
        icon = nonEmpty(runningApplication.icon);
        logger().debug("Get or create application from app url: %1) iconData: %2", path, icon ? icon->size() : 0);
    }

    if (Application *application = Application::findApplication(bundleID, context)) {
        updateIconIfChanged(application, icon);
        return application;
    }

    logger().debug("Create application with bundle identifier %1", bundleID);
    auto *application = new Application(context);
    application->setBundleID(bundleID);
    if (icon)
        application->setIcon(*icon);
    application->setName(runningApplication.localizedName.isEmpty() ? bundleID : runningApplication.localizedName);
    if (!path.isEmpty())
        application->setPath(path);
    application->setUpdateDate(Clock::current().now());
    return application;
}

Application *getOrCreateApplication(const QUrl &applicationURL, ManagedObjectContext *context)
{
    const QString path = applicationURL.toLocalFile();
    const std::optional<RunningApplication> bundle = path.isEmpty() ? std::nullopt : applicationBundleAt(path);
    if (!bundle || bundle->bundleIdentifier.isEmpty())
        return nullptr;

    const std::optional<QByteArray> icon = nonEmpty(bundle->icon);
    logger().debug("Get or application from app url: %1) iconData: %2", path, icon ? icon->size() : 0);

    if (Application *application = Application::findApplication(bundle->bundleIdentifier, context)) {
        updateIconIfChanged(application, icon);
        return application;
    }

    auto *application = new Application(context);
    application->setBundleID(bundle->bundleIdentifier);
    if (icon)
        application->setIcon(*icon);
    // A desktop file's name is an identifier; the name it declares is the one people know.
    application->setName(bundle->localizedName.isEmpty() ? QFileInfo(path).completeBaseName() : bundle->localizedName);
    application->setPath(path);
    application->setUpdateDate(Clock::current().now());
    return application;
}

void updateIconIfChanged(Application *application, const std::optional<QByteArray> &icon)
{
    if (!icon)
        return;
    // Equal lengths say nothing about equal pictures: compare the bytes.
    if (application->icon() == *icon)
        return;
    logger().debug("icon data seems changed, now update");
    application->setIcon(*icon);
    application->setUpdateDate(Clock::current().now());
    application->markModified();
}

ExcludeRule *excludeRule(const QUrl &applicationURL, ManagedObjectContext *context)
{
    Application *application = getOrCreateApplication(applicationURL, context);
    if (!application)
        return nullptr;

    FetchRequest request = ExcludeRule::fetchRequest();
    request.setPredicate(Predicate::compare(QStringLiteral("app"), Predicate::Equal, application));
    const QList<ExcludeRule *> rules = context->fetch<ExcludeRule>(request);
    if (!rules.isEmpty())
        return rules.first();

    auto *rule = new ExcludeRule(context);
    rule->setEnabled(true);
    rule->setApp(application);
    rule->markModified();
    return rule;
}

const QStringList &defaultExcludedApplicationPaths()
{
    // The keyring manager and the password managers, by their desktop files.
    static const QStringList paths = {
        QStringLiteral("/usr/share/applications/org.gnome.seahorse.Application.desktop"),
        QStringLiteral("/usr/share/applications/1password.desktop"),
        QStringLiteral("/usr/share/applications/quenly.desktop"),
    };
    return paths;
}

void createDefaultExcludeRules(ManagedObjectContext *context)
{
    for (const QString &path : defaultExcludedApplicationPaths())
        excludeRule(QUrl::fromLocalFile(path), context);
}

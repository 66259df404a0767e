#pragma once
// Source applications and exclusion rules: the Application record of a running application or of an
// application's desktop file (found or created, its icon kept current), an application's ExcludeRule, and the
// rules made on the first run for the password managers. Every function works in the context it is given, on
// that context's queue, and leaves saving to the caller; store failures are thrown as StoreError.
#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <optional>

class Application;
class ExcludeRule;
class ManagedObjectContext;
struct RunningApplication;

// The record of the running application; none when it has no bundle identifier.
Application *getOrCreateApplication(const RunningApplication &runningApplication, ManagedObjectContext *context);
// The record of the application the file at the address stands for; none when it is no application with an
// identifier.
Application *getOrCreateApplication(const QUrl &applicationURL, ManagedObjectContext *context);

// Replaces the stored icon (and marks the record modified) when the new PNG bytes differ from it; no bytes
// change nothing.
void updateIconIfChanged(Application *application, const std::optional<QByteArray> &icon);

// The application's rule, as it is (enabled or not), or a new enabled one; none when no record can be made for
// the address. A failed lookup of the rule throws rather than making a second rule.
ExcludeRule *excludeRule(const QUrl &applicationURL, ManagedObjectContext *context);

// The applications excluded from capture on the first run, where they are installed.
const QStringList &defaultExcludedApplicationPaths();
void createDefaultExcludeRules(ManagedObjectContext *context);

#pragma once
// Warns, once per check, when a camera housing at the top of the screen ("notch") hides the status item, until
// the user silences it for good ("dont-prompt-notch-warning"); and the user-visible name of an application's
// desktop entry. Main thread only.
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QScreen;
class ScreenAreas;
class StatusItem;
class UserDefaults;

namespace NotchWarning {
inline constexpr const char *dontPromptKey = "dont-prompt-notch-warning";
// The alert's answers: its first button ("OK") and its second ("Don't prompt next time").
inline constexpr int firstButtonResponse = 1000;
inline constexpr int secondButtonResponse = 1001;

// The rectangle between the two areas beside the notch: from the right edge of the left area to the left edge
// of the right one, as high as the left area.
QRectF blackHoleArea(const QRectF &topLeftArea, const QRectF &topRightArea);

// Shows the warning modally and returns the response of the button chosen.
using Alert = std::function<int(const QString &title, const QString &message, const QStringList &buttons)>;
// A critical message box with the buttons in order.
int showAlert(const QString &title, const QString &message, const QStringList &buttons);

enum class Outcome
{
    silenced, // "dont-prompt-notch-warning" is set
    noPlace,  // the item's place or its screen is unknown
    noNotch,  // the screen reports no areas beside a notch
    clear,    // the item lies outside the notch
    warned,   // the warning was shown
};

struct Check
{
    // The status item's frame in screen coordinates, and the screen it is on.
    std::optional<QRectF> statusItemFrame;
    const QScreen *screen = nullptr;
};

// The check itself; defaults are the standard user defaults, areas the screen's.
Outcome checkNotchCoversStatusItem(const Check &check, const ScreenAreas &areas, UserDefaults &defaults,
                                   const Alert &alert = showAlert);
// The check for the program's status item, on the Linux screens' areas.
Outcome checkNotchCoversStatusItem(const StatusItem &item);

// The name a desktop entry shows: Name in the user's language, then Name, else "Unkown App".
QString appDisplayName(const QString &desktopEntryPath);
// The program's own: its installed desktop entry's name, else the application's display name.
QString mainAppDisplayName();
} // namespace NotchWarning

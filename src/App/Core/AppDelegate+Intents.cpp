// The monitoring actions: the delegate handles both, writing monitorPasteboard like the status menu's pause item.
#include "App/Core/AppDelegate.h"

#include "Platform/Logger.h"

namespace {
// Turns a stop or resume request into one write to the view model and a success response. Both
// handlers share handleMonitoringIntent, differing in the target state, the log message and the
// response type. The delegate returns itself as the handler whatever the identifier.
const Logger &intentLogger()
{
    static const Logger log(QStringLiteral("IntentHandler"));
    return log;
}
} // namespace

AppDelegate *AppDelegate::handlerForIntent(const INIntent &intent)
{
    const QString identifier = intent.identifier();
    intentLogger().debug(u"Handler for intent %1", identifier.isEmpty() ? QStringLiteral("No identifier") : identifier);
    return this;
}

// Defined in this source file, so it can be instantiated implicitly only here.
template <class Response>
void AppDelegate::handleMonitoringIntent(bool monitoring, const QString &message,
                                         const std::function<void(const Response &)> &completion)
{
    intentLogger().debug(message);
    // Sets the state outright instead of toggling it, so a second stop request leaves monitoring
    // off.
    windowViewModel->setMonitorPasteboard(monitoring);
    Response response;
    response.setCode(qint64(MonitoringClipboardIntentResponseCode::success));
    response.setUserActivity(std::nullopt);
    // Called before this method returns, with a local response: a receiver that needs it later
    // must copy it. An empty std::function would throw here.
    completion(response);
}

void AppDelegate::handleStopMonitoringClipboard(
    const StopMonitoringClipboardIntent &,
    const std::function<void(const StopMonitoringClipboardIntentResponse &)> &completion)
{
    handleMonitoringIntent<StopMonitoringClipboardIntentResponse>(false, QStringLiteral("Handle stop intent"),
                                                                  completion);
}

void AppDelegate::handleResumeMonitoringClipboard(
    const ResumeMonitoringClipboardIntent &,
    const std::function<void(const ResumeMonitoringClipboardIntentResponse &)> &completion)
{
    handleMonitoringIntent<ResumeMonitoringClipboardIntentResponse>(true, QStringLiteral("Handle resume intent"),
                                                                    completion);
}

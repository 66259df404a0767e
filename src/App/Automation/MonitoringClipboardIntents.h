#pragma once
// The two actions that stop and resume clipboard capture from outside the program, with their answers and the
// protocols of their handler. Neither action carries parameters.
#include "Platform/Intents.h"

#include <functional>

// The response codes of both actions; raw values 7 and above are not codes.
enum class MonitoringClipboardIntentResponseCode : qint64
{
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};
using StopMonitoringClipboardIntentResponseCode = MonitoringClipboardIntentResponseCode;
using ResumeMonitoringClipboardIntentResponseCode = MonitoringClipboardIntentResponseCode;

class StopMonitoringClipboardIntent : public INIntent
{
};

class ResumeMonitoringClipboardIntent : public INIntent
{
};

class StopMonitoringClipboardIntentResponse : public INIntentResponse
{
public:
    using INIntentResponse::INIntentResponse;
    StopMonitoringClipboardIntentResponse(StopMonitoringClipboardIntentResponseCode code,
                                          std::optional<QString> userActivity)
        : INIntentResponse(qint64(code), std::move(userActivity))
    {}
};

class ResumeMonitoringClipboardIntentResponse : public INIntentResponse
{
public:
    using INIntentResponse::INIntentResponse;
    ResumeMonitoringClipboardIntentResponse(ResumeMonitoringClipboardIntentResponseCode code,
                                            std::optional<QString> userActivity)
        : INIntentResponse(qint64(code), std::move(userActivity))
    {}
};

// The handler calls the completion once, before it returns.
class StopMonitoringClipboardIntentHandling
{
public:
    virtual ~StopMonitoringClipboardIntentHandling() = default;
    virtual void handleStopMonitoringClipboard(
        const StopMonitoringClipboardIntent &intent,
        const std::function<void(const StopMonitoringClipboardIntentResponse &)> &completion) = 0;
};

class ResumeMonitoringClipboardIntentHandling
{
public:
    virtual ~ResumeMonitoringClipboardIntentHandling() = default;
    virtual void handleResumeMonitoringClipboard(
        const ResumeMonitoringClipboardIntent &intent,
        const std::function<void(const ResumeMonitoringClipboardIntentResponse &)> &completion) = 0;
};

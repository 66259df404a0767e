#pragma once
// The monitoring actions on the session bus: object /app/tavrelin/Tavrelin, interface
// app.tavrelin.Tavrelin.Intents, methods StopMonitoringClipboard and ResumeMonitoringClipboard answering the
// response code (4 on success). Calls of another user are refused. The client side, call(), is what the
// command-line verbs use to reach a running instance.
#include "App/Automation/LaunchCommand.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPointer>

class AppDelegate;

class IntentsService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.tavrelin.Tavrelin.Intents")
public:
    static constexpr const char *objectPath = "/app/tavrelin/Tavrelin";
    static constexpr const char *interfaceName = "app.tavrelin.Tavrelin.Intents";

    explicit IntentsService(const QDBusConnection &bus, QObject *parent = nullptr);
    ~IntentsService() override;

    // Exports the object; false without a bus or when the path is taken.
    bool registerObject();
    // Calls that arrive before the delegate exists wait for it and are answered then.
    void setDelegate(AppDelegate *delegate);
    // Calls taken in that wait for the delegate.
    qsizetype waitingCalls() const { return m_waiting.size(); }
    // Runs one action through the handler the delegate names for it; the handler's response code.
    static qint64 perform(AppDelegate *delegate, LaunchCommand::Kind kind);

    struct Answer
    {
        enum class Result
        {
            answered,
            // No instance owns the bus name (or there is no bus).
            notRunning,
            failed,
        };
        Result result = Result::notRunning;
        qint64 code = 0;
        QString error;
    };
    static Answer call(const QDBusConnection &bus, const LaunchCommand &command);

public Q_SLOTS:
    Q_SCRIPTABLE qint64 StopMonitoringClipboard();
    Q_SCRIPTABLE qint64 ResumeMonitoringClipboard();

private:
    qint64 receive(LaunchCommand::Kind kind);

    QDBusConnection m_bus;
    bool m_registered = false;
    QPointer<AppDelegate> m_delegate;
    QList<QPair<QDBusMessage, LaunchCommand::Kind>> m_waiting;
};

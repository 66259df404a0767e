// Keeps one running instance per session: the first process owns the D-Bus name app.tavrelin.Tavrelin; a later
// one hands its command-line arguments (such as a tavrelin:// address) to it and exits.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

class SingleInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.tavrelin.Tavrelin.SingleInstance")
public:
    enum class Role
    {
        // This process owns the name and hears from later ones through argumentsReceived().
        Primary,
        // Another instance runs and took the arguments; this process should exit with status 0.
        Forwarded,
        // Another instance owns the name but did not take the arguments; this process should exit with failure.
        ForwardFailed,
        // No session bus: this process runs as the only instance.
        Alone,
    };

    static constexpr const char *serviceName = "app.tavrelin.Tavrelin";
    static constexpr const char *objectPath = "/app/tavrelin/Tavrelin/SingleInstance";
    // Forwarded arguments beyond these limits are refused.
    static constexpr int maximumArguments = 64;
    static constexpr int maximumArgumentLength = 8192;

    // On the session bus, or on the given bus (tests use a private one).
    explicit SingleInstance(QObject *parent = nullptr);
    explicit SingleInstance(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Claims the name, or forwards arguments (without the program name) to the instance that has it.
    Role start(const QStringList &arguments);
    Role role() const { return m_role; }

public Q_SLOTS:
    // Called over D-Bus by a later instance of the same user.
    Q_SCRIPTABLE void Activate(const QStringList &arguments);

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);

private:
    bool forward(const QStringList &arguments);

    QDBusConnection m_bus;
    Role m_role = Role::Alone;
    bool m_registered = false;
};

/*
 * Runs several SingleInstance objects inside one test process, each on a bus connection of its
 * own, and checks the role that start() returns for each. The fixture launches a dbus-daemon on a
 * socket in a temporary directory, reads the address it prints and opens named connections to it.
 * A later instance starts on a second thread while the test thread keeps processing events, since
 * the first instance lives on the test thread and answers from there. The last test does without
 * the fixture and points at a socket nobody listens on.
 */
#include "Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
// A dbus-daemon of the test's own, so no test touches the user's session bus.
class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // A skip ends SetUp here with the process not started; TearDown still runs, which is why
        // it looks at the process state first.
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const QString socket = dir.path() + QStringLiteral("/bus");
        busProcess.start(daemon,
                         {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:path=") + socket});
        ASSERT_TRUE(busProcess.waitForStarted());
        // Waits for a whole line, not just some bytes of the address. The state check ends the
        // loop if the daemon exits early; the address is then empty and the assertion below prints
        // the daemon's error output.
        while (!busProcess.canReadLine() && busProcess.state() == QProcess::Running)
            busProcess.waitForReadyRead(1000);
        address = QString::fromUtf8(busProcess.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty()) << busProcess.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        // Qt keeps named connections for the whole process and hands back the existing one for a
        // known name. Left open, "first" would give the next test a connection to this test's
        // killed daemon.
        for (const QString &name : connections)
            QDBusConnection::disconnectFromBus(name);
        if (busProcess.state() != QProcess::NotRunning) {
            busProcess.kill();
            busProcess.waitForFinished();
        }
    }
    // One bus connection per simulated process.
    QDBusConnection connect(const QString &name)
    {
        connections << name;
        return QDBusConnection::connectToBus(address, name);
    }
    // Starts an instance on another thread while this one keeps serving the primary's bus calls.
    SingleInstance::Role startElsewhere(const QString &connectionName, const QStringList &arguments)
    {
        QDBusConnection bus = connect(connectionName);
        // Only the flag is atomic: role is written before the flag is set and read after join(),
        // so the two threads do not touch it at the same time.
        std::atomic<bool> done{false};
        SingleInstance::Role role = SingleInstance::Role::Alone;
        std::thread other([&] {
            SingleInstance instance(bus);
            role = instance.start(arguments);
            done = true;
        });
        // Calling join() straight away would stop the primary from answering, as its calls are
        // handled by this thread's event loop.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        other.join();
        return role;
    }

    QTemporaryDir dir;
    QProcess busProcess;
    QString address;
    QStringList connections;
};
} // namespace

TEST_F(SingleInstanceTest, SecondInstanceHandsItsArgumentsToTheFirst)
{
    SingleInstance first(connect(QStringLiteral("first")));
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstance::argumentsReceived, [&](const QStringList &a) { received << a; });

    EXPECT_EQ(startElsewhere(QStringLiteral("second"), {QStringLiteral("tavrelin://show-sync-status")}),
              SingleInstance::Role::Forwarded);
    EXPECT_EQ(startElsewhere(QStringLiteral("third"), {}), SingleInstance::Role::Forwarded);
    // The order of the starts is kept, and a start without arguments still reaches the first
    // instance, as an empty list.
    EXPECT_EQ(received, (QList<QStringList>{{"tavrelin://show-sync-status"}, {}}));
}

TEST_F(SingleInstanceTest, NameIsFreeAgainWhenTheFirstInstanceIsGone)
{
    {
        // The inner scope destroys the instance while its connection stays open until TearDown, so
        // the name has to be given up by the instance itself.
        SingleInstance first(connect(QStringLiteral("first")));
        ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    }
    SingleInstance next(connect(QStringLiteral("next")));
    EXPECT_EQ(next.start({}), SingleInstance::Role::Primary);
}

TEST_F(SingleInstanceTest, OversizedArgumentsAreRefused)
{
    SingleInstance first(connect(QStringLiteral("first")));
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    int received = 0;
    QObject::connect(&first, &SingleInstance::argumentsReceived, [&] { ++received; });

    // Each list breaks one limit by one: too many arguments of a single character, then a single
    // argument that is too long.
    const QStringList tooMany(SingleInstance::maximumArguments + 1, QStringLiteral("x"));
    const QStringList tooLong{QString(SingleInstance::maximumArgumentLength + 1, u'x')};
    EXPECT_EQ(startElsewhere(QStringLiteral("many"), tooMany), SingleInstance::Role::ForwardFailed);
    EXPECT_EQ(startElsewhere(QStringLiteral("long"), tooLong), SingleInstance::Role::ForwardFailed);
    EXPECT_EQ(received, 0);
}

TEST(SingleInstanceNoBusTest, WithoutABusItRunsAlone)
{
    QTemporaryDir dir;
    QDBusConnection bus =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/none"), "none");
    SingleInstance instance(bus);
    EXPECT_EQ(instance.start({QStringLiteral("tavrelin://show-sync-status")}), SingleInstance::Role::Alone);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

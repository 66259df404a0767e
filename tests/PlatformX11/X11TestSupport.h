#pragma once
// Helpers for tests against the private X server that run-under-xvfb starts: skipping without one,
// waiting for the event loop to deliver something, running X clients, and further servers of their own.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QStringList &value, std::ostream *os)
{
    *os << '(' << value.join(QStringLiteral(", ")).toStdString() << ')';
}

bool haveXServer();

#define REQUIRE_X_SERVER()                                                                                             \
    do {                                                                                                               \
        if (!haveXServer())                                                                                            \
            GTEST_SKIP() << "needs an X server (Xvfb)";                                                                \
    } while (false)

// Runs the event loop until the condition holds or the bound passes; answers whether it holds.
// The bound only keeps a broken test from hanging; no test depends on how long anything takes.
bool waitUntil(const std::function<bool()> &condition, int boundMs = 10000);
// Runs the event loop for whatever is already queued, a few rounds.
void processEvents();

struct ProcessResult
{
    int exitCode = -1;
    QByteArray output;
};
// Runs a program to its end with the given input, with the event loop running meanwhile.
ProcessResult runProcess(const QString &program, const QStringList &arguments, const QByteArray &input = {});

// xclip offering data on the clipboard until another client takes it; stopped when destroyed.
class ClipboardOwner
{
public:
    ClipboardOwner(const QByteArray &data, const QString &target = {});
    ~ClipboardOwner();
    bool started() const { return m_started; }
    void stop();

private:
    std::unique_ptr<QProcess> m_process;
    bool m_started = false;
};

// A private D-Bus daemon, for session or system bus services a test provides itself.
class DBusDaemon
{
public:
    DBusDaemon();
    ~DBusDaemon();
    bool started() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_address;
};

// Another Xvfb of a test's own, for servers configured unlike the shared one.
class XvfbServer
{
public:
    explicit XvfbServer(const QStringList &extraArguments = {});
    ~XvfbServer();
    bool started() const { return !m_display.isEmpty(); }
    QByteArray display() const { return m_display; }

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_display;
};

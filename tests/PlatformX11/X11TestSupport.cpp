/*
 * Runs the helper programs of the X11 tests and waits for their effects without stopping the event
 * loop. Waiting goes through one polling function, which handles events between checks, so this
 * process can answer clipboard requests while another program runs. The server, clipboard and bus
 * objects each own a child process and end it in their destructor.
 */
#include "X11TestSupport.h"

#include "Platform/X11Connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <unistd.h>

// The variable is tested first, so setting it, even to an empty value, avoids the connection
// attempt.
bool haveXServer()
{
    return !qEnvironmentVariableIsSet("TAVRELIN_TEST_NO_X") && X11Connection::shared() != nullptr;
}

bool waitUntil(const std::function<bool()> &condition, int boundMs)
{
    QDeadlineTimer deadline(boundMs);
    // The condition is checked before the deadline, so it gets a last look after the final round
    // of events, and at least one with a bound of zero.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void processEvents()
{
    // Handling one event can post another, hence several passes. None of them waits for events
    // still on their way.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

ProcessResult runProcess(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    // The event loop keeps running meanwhile: the program may be asking this process for the clipboard.
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    // Programs that read their input to the end go on only after this.
    process.closeWriteChannel();
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash is reported as -1, since its exit code has no meaning.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    return result;
}

ClipboardOwner::ClipboardOwner(const QByteArray &data, const QString &target) : m_process(new QProcess)
{
    // With -quiet, xclip stays in the foreground instead of forking away, so stop() can end the
    // process that holds the clipboard.
    QStringList arguments = {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")};
    if (!target.isEmpty())
        arguments << QStringLiteral("-t") << target;
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("xclip"), arguments);
    if (!m_process->waitForStarted())
        return;
    m_process->write(data);
    m_process->closeWriteChannel();
    m_started = true;
}

ClipboardOwner::~ClipboardOwner()
{
    stop();
}

void ClipboardOwner::stop()
{
    // xclip exits by itself once another program takes the clipboard, and the destructor calls
    // this again after an explicit stop.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        m_process->waitForFinished(5000);
    }
}

XvfbServer::XvfbServer(const QStringList &extraArguments) : m_process(new QProcess)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    const int writeEnd = fds[1];
    // Runs in the child before Xvfb starts and puts the pipe at descriptor 3, where -displayfd
    // writes the number of the free display it chose.
    m_process->setChildProcessModifier([writeEnd] { ::dup2(writeEnd, 3); });
    m_process->start(QStringLiteral("Xvfb"), QStringList{QStringLiteral("-displayfd"), QStringLiteral("3"),
                                                         QStringLiteral("-nolisten"), QStringLiteral("tcp")} +
                                                 extraArguments);
    ::close(writeEnd);
    if (!m_process->waitForStarted()) {
        ::close(fds[0]);
        return;
    }
    QByteArray number;
    char c;
    // Blocks until the newline, or until the pipe closes because the server exited. The second
    // case needs our own write end closed first.
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number.append(c);
    ::close(fds[0]);
    if (!number.isEmpty())
        m_display = ':' + number;
}

XvfbServer::~XvfbServer()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        m_process->waitForFinished(5000);
    }
}

DBusDaemon::DBusDaemon() : m_process(new QProcess)
{
    m_process->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_process->waitForStarted())
        return;
    // Ends with a complete line, or when the daemon exits or stays silent for ten seconds.
    while (!m_process->canReadLine() && m_process->waitForReadyRead(10000)) {
    }
    m_address = QString::fromUtf8(m_process->readLine()).trimmed();
}

DBusDaemon::~DBusDaemon()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        m_process->waitForFinished(5000);
    }
}

/*
 * Drives a test harness from outside, taking text commands from a pipe and writing answers to a
 * file. prepareEnvironment must run before the QApplication is made, since Qt picks its platform
 * plugin then; the constructor reads both paths, and listen opens the pipe at the one it stored.
 * From there the event loop does the work: arriving bytes gather in m_pending and are cut into
 * lines for the handler.
 */
#include "HarnessControl.h"

#include <QApplication>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTranslator>

#include <fcntl.h>
#include <unistd.h>

void HarnessControl::prepareEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "xcb");
}

HarnessControl::HarnessControl(QApplication &application)
{
    QApplication::setApplicationName(QStringLiteral("tavrelin"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = application.arguments();
    m_controlPath = arguments.value(arguments.indexOf(QStringLiteral("--control")) + 1);
    m_statePath = arguments.value(arguments.indexOf(QStringLiteral("--state")) + 1);
}

HarnessControl::~HarnessControl()
{
    // The notifier goes first, so that it never watches a closed descriptor.
    m_notifier.reset();
    if (m_control >= 0)
        ::close(m_control);
}

void HarnessControl::installEnglishStrings(QTranslator &strings)
{
    // Installing takes no ownership, so the caller's translator must outlive its use.
    if (strings.load(QStringLiteral(":/i18n/tavrelin_en.qm")))
        QApplication::installTranslator(&strings);
}

bool HarnessControl::listen(std::function<void(const QString &line)> handler)
{
    // Opened for reading and writing, so the pipe never reports its end when a writer closes it.
    m_control = ::open(QFile::encodeName(m_controlPath).constData(), O_RDWR | O_NONBLOCK);
    if (m_control < 0)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_control, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this, handler = std::move(handler)] {
                         char buffer[512];
                         ssize_t n;
                         // Reads until the non-blocking pipe is empty. An unfinished line waits in
                         // m_pending for its remaining bytes, and decoding whole lines keeps split
                         // UTF-8 characters intact.
                         while ((n = ::read(m_control, buffer, sizeof buffer)) > 0)
                             m_pending.append(buffer, n);
                         qsizetype newline;
                         while ((newline = m_pending.indexOf('\n')) >= 0) {
                             const QString line = QString::fromUtf8(m_pending.left(newline)).trimmed();
                             // Removed before the handler runs, so a handler that re-enters the
                             // event loop does not meet the same line again.
                             m_pending.remove(0, newline + 1);
                             handler(line);
                         }
                     });
    return true;
}

void HarnessControl::writeStateFile(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write((lines.join(u'\n') + u'\n').toUtf8());
        file.commit();
    }
}

// The part the end-to-end harness programs share: starting as the program does under X11, and a control pipe
// whose lines are handed to the harness's own commands, answered through a state file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QApplication;
class QSocketNotifier;
class QTranslator;

class HarnessControl
{
public:
    // Before the QApplication exists: the harness always talks to the X server, whatever the tests run under.
    static void prepareEnvironment();

    // Names the application as the program does and reads the --control and --state paths.
    explicit HarnessControl(QApplication &application);
    ~HarnessControl();
    HarnessControl(const HarnessControl &) = delete;
    HarnessControl &operator=(const HarnessControl &) = delete;

    QString statePath() const { return m_statePath; }

    // Loads the English string table built into the harness, so messages read as the user sees them.
    static void installEnglishStrings(QTranslator &strings);

    // Opens the control pipe and hands every line, trimmed, to the handler; false when the pipe cannot be opened.
    bool listen(std::function<void(const QString &line)> handler);

    // Writes the lines to a temporary file, then renames it into place, so a reader never sees half a state.
    static void writeStateFile(const QString &path, const QStringList &lines);

private:
    QString m_controlPath;
    QString m_statePath;
    int m_control = -1;
    QByteArray m_pending;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

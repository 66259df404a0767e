/*
 * Turns one record into plain text in a read-only editor and reports the window's closing.
 * showRecord replaces the whole text on each call, taking the names of the version and date fields
 * from the shared SystemMessageManager configuration, while the notes field has a fixed name. The
 * editor holds the only copy of the result, which text() reads back.
 */
#include "App/Desktop/ReleaseNoteWindowController.h"

#include "App/Panel/WindowViewModel.h"
#include "SystemMessageKit/SystemMessageManager.h"

#include <QCloseEvent>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
// A field that is absent or holds another type gives an empty string, so the version line then
// appears without a number.
QString textField(const CKRecord &record, const QString &key)
{
    const std::optional<CKRecordValue> value = record.objectForKey(key);
    const QString *text = value ? std::get_if<QString>(&*value) : nullptr;
    return text ? *text : QString();
}
} // namespace

ReleaseNoteWindowController::ReleaseNoteWindowController(QWidget *parent)
    : QWidget(parent, Qt::Window), m_text(new QPlainTextEdit(this))
{
    //% "What's New"
    setWindowTitle(qtTrId("release-notes.window-title"));
    m_text->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    resize(520, 420);
}

void ReleaseNoteWindowController::showRecord(const CKRecord &record)
{
    const SystemMessageConfiguration &configuration = SystemMessageManager::configuration();
    QStringList lines;
    //% "Version %1"
    lines.append(qtTrId("release-notes.version-%@").arg(textField(record, configuration.versionField)));
    const std::optional<CKRecordValue> date = record.objectForKey(configuration.publishDateField);
    // The date line is left out when the field is no date. The day is taken after conversion to
    // local time: 23:30 UTC on the 4th shows as the 5th at UTC+2.
    if (const QDateTime *published = date ? std::get_if<QDateTime>(&*date) : nullptr)
        lines.append(QLocale().toString(published->toLocalTime().date(), QLocale::LongFormat));
    lines.append(QString());
    lines.append(textField(record, QStringLiteral("notes")));
    m_text->setPlainText(lines.join(u'\n'));
}

QString ReleaseNoteWindowController::text() const
{
    return m_text->toPlainText();
}

void ReleaseNoteWindowController::closeEvent(QCloseEvent *event)
{
    if (windowViewModel)
        Q_EMIT windowViewModel->showWindow(WindowViewModel::WindowType::close(this));
    QWidget::closeEvent(event);
}

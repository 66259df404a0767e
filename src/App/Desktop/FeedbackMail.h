#pragma once
// The support e-mail: a new message in the user's mail program, addressed to the support address, with the
// caller's subject and text, a block of diagnostics, the settings as an attached file and, on request, the
// program's recent log. The message is only prepared; the user sends it. Main thread.
#include <QString>
#include <QStringList>
#include <optional>

class QMessageBox;

// Whether the recent log goes with the message.
enum class FeedbackLog
{
    whenAltHeld, // as the user asks for it by holding Alt while choosing the command
    attached,
    none,
};

// The address the messages go to, set when the program is built.
QString supportAddress();
// "Tavrelin Feedback", with ": " and the caller's subject when one is given (an empty one too).
QString feedbackSubject(const std::optional<QString> &subject);
// The caller's body followed by the diagnostics: version and build, system, device model and device identifier.
QString feedbackBody(const std::optional<QString> &body);
// The distribution's name and the kernel's, as the "System:" line shows them.
QString systemDescription();
// The log lines of the last five minutes as "<date and time> [<category>] <message>" in the user's locale, joined
// by line feeds, written to AppLog.txt (0600) in the private temporary folder; answers the file's path, or a null
// string when it could not be written.
QString collectAppLog();
// The arguments handed to xdg-email: subject, body, one --attach per file, then the address.
QStringList feedbackMailArguments(const QString &subject, const QString &body, const QStringList &attachments);

// Prepares the message through xdg-email, started with an argument list (never a shell). When there is no
// xdg-email, or it fails, an alert gives the support address instead; the attachment files are written all the
// same.
void composeFeedbackMail(const std::optional<QString> &subject = std::nullopt,
                         const std::optional<QString> &body = std::nullopt, FeedbackLog log = FeedbackLog::whenAltHeld);
// The alert shown when no mail program could take the message (object name "feedbackMailFailedAlert").
QMessageBox *showFeedbackMailFailedAlert();

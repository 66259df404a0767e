#pragma once
// The dialogs and alerts of the list commands: a name dialog (a message, a 200 x 24 text field, Save and
// Cancel), a critical alert with OK and the delete confirmation. Each is application-modal, comes to the front
// and takes the keyboard from the float panel while it is open; the panel takes it back afterwards.
#include <QString>

class ListAlert
{
public:
    // The answers, by the order in which the buttons were added.
    static constexpr int firstButtonReturn = 1000;
    static constexpr int secondButtonReturn = 1001;

    struct NameResponse
    {
        int code = secondButtonReturn;
        QString text;
    };

    // objectName names the dialog, so tests and scripts find it; its field is "listName", its buttons "save"
    // and "cancel".
    static NameResponse runNameDialog(const QString &objectName, const QString &message, const QString &text);
    static void runCriticalAlert(const QString &objectName, const QString &message);
    // "Delete" (first) and "Cancel" (second).
    static int runDeleteConfirmation(const QString &message, const QString &informativeText);
};

#pragma once
// The warning that stands before an action that cannot be undone: OK (the default) or Cancel.
#include <QString>

// Shows the alert (named objectName, so tests and scripts can find it) over whatever is in front and waits for
// the answer; true when the user chose OK.
bool confirmDestructiveAction(const QString &objectName, const QString &title, const QString &description);

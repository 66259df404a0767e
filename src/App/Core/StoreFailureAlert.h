#pragma once
// The alert shown when the store cannot be used (it did not load, or it turned out to be damaged): what failed,
// where the file is, and the offer to move it aside and start a new, empty history.
#include <QString>
#include <functional>

class QMessageBox;
class StoreError;

class StoreFailureAlert
{
public:
    // The object name tests and scripts find the alert by, and that of its start-anew button.
    static constexpr const char *objectName = "store-failure-alert";
    static constexpr const char *startAnewButtonName = "store-failure-start-anew";

    // A non-modal alert that deletes itself when it closes; startAnew runs when the user chooses a new history.
    // An alert already open is closed first, so one failure is told once.
    static QMessageBox *show(const StoreError &error, const QString &storePath, std::function<void()> startAnew);
};

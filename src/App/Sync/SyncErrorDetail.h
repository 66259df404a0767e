#pragma once
// What a failed sync tells the user: a title, a message and the kind of failure that decides which actions the
// failure alert offers. Built the same way for the Sync pane's status line and for the alert.
#include "Platform/CloudKit/CloudKitTypes.h"

#include <QString>

struct SyncErrorDetail
{
    enum class ErrorType
    {
        notAuthenticated,
        quotaExceeded,
        limitExceeded,
        accountTemporarilyUnavailable,
        userDeletedZone,
        other,
    };

    // A new UUID per description, so two descriptions of the same error differ.
    QString id;
    QString title;
    QString message;
    ErrorType errorType = ErrorType::other;
};

// Tests the recognised codes in a fixed order (9, 25, 28, 27, 36), each also among the items of a partial or
// batch failure; anything else keeps "Sync Failed" and the error's own description.
SyncErrorDetail syncErrorDetail(const CKError &error);
// An error from outside the cloud database: always of the other kind, shown by its description.
SyncErrorDetail syncErrorDetail(const QString &description);

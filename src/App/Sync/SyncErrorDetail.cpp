#include "App/Sync/SyncErrorDetail.h"

#include "CloudSyncKit/CKError+Rules.h"

#include <QUuid>

SyncErrorDetail syncErrorDetail(const QString &description)
{
    SyncErrorDetail detail;
    detail.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    //% "Sync Failed"
    detail.title = qtTrId("sync.sync-failed-title");
    detail.message = description;
    return detail;
}

SyncErrorDetail syncErrorDetail(const CKError &error)
{
    SyncErrorDetail detail = syncErrorDetail(error.localizedDescription());
    using Type = SyncErrorDetail::ErrorType;
    if (hasCode(error, CKError::notAuthenticated)) {
        detail.errorType = Type::notAuthenticated;
        //% "This app cannot sign in to a sync server: none is configured, or the server refused the"
        //% " login. Name a service of your PostgreSQL service file in the setting cloudDatabase;"
        //% " sync-server.md in the documentation tells how to set one up."
        detail.message = qtTrId("sync.cloudkit-need-authenticated");
    } else if (hasCode(error, CKError::quotaExceeded)) {
        detail.errorType = Type::quotaExceeded;
        //% "Your storage on the sync server is full. Please ask the server's owner for more room, then"
        //% " check your sync server settings."
        detail.message = qtTrId("sync.icloud-storage-is-full");
    } else if (hasCode(error, CKError::userDeletedZone)) {
        detail.errorType = Type::userDeletedZone;
        //% "Sync with the sync server will be reset. Would you like to sync local data to the sync server?"
        detail.title = qtTrId("sync.icloud-purge.ask-to-sync");
        //% "You can choose to sync local data to the sync server, or purge local data then start to sync"
        //% " new data to the sync server."
        detail.message = qtTrId("sync.icloud-purge.choose-options");
    } else if (hasCode(error, CKError::limitExceeded)) {
        detail.errorType = Type::limitExceeded;
        //% "Synchronization encountered too large clipboard item and could not be completed. Do you want"
        //% " to delete this item to complete the synchronization?"
        detail.message = qtTrId("sync.cloudkit-large-item");
    } else if (hasCode(error, CKError::accountTemporarilyUnavailable)) {
        detail.errorType = Type::accountTemporarilyUnavailable;
        //% "Your sync server account is temporarily unavailable. Please check your sync server settings."
        detail.message = qtTrId("sync.account-temporarily-unavailable");
    }
    return detail;
}

// One deletion pass on the sync queue: the deletions the store's history holds after the delegate's last token
// become record deletions (batches of 400), then the database's changes are fetched, and the delegate gets the
// point up to which the history was handled. Deletions that applied fetched changes are other machines' and stay
// off the server; a record name a live object carries again is not deleted.
#pragma once

#include "Platform/Dispatch.h"
#include "TavrelinKit/HistoryToken.h"

#include <QPointer>

#include <functional>
#include <optional>

class SyncDelegate;

class DeletionOperation : public Operation
{
public:
    explicit DeletionOperation(SyncDelegate *syncDelegate);
    std::function<void()> completion;

    // Runs the history step on the manager's background context: answers whether the pass went on to the server.
    void processHistory(const std::optional<HistoryToken> &startToken);

protected:
    void main() override;

private:
    void end(const std::optional<HistoryToken> &token);
    QPointer<SyncDelegate> m_syncDelegate;
};

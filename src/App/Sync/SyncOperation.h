// One sync pass on the sync queue: upload what is unsynced (batches of 100), then, when that went well, fetch the
// database's changes. The queue starts the next operation only once this one has finished; the completion runs
// once, on the main queue, whatever the pass came to.
#pragma once

#include "Platform/Dispatch.h"

#include <functional>

class CloudKitManager;

class SyncOperation : public Operation
{
public:
    explicit SyncOperation(CloudKitManager &manager);
    std::function<void()> completion;

protected:
    void main() override;

private:
    void upload();
    void end();
    CloudKitManager &m_manager;
};

#pragma once
// A clipboard owner on a connection and thread of its own, so that the test can make it offer any targets,
// send large data in chunks, or never answer, while the code under test waits on the main thread.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <atomic>
#include <memory>
#include <thread>

class TestSelectionOwner
{
public:
    struct Offer
    {
        QList<QPair<QByteArray, QByteArray>> targets; // target name and its bytes
        bool answers = true;                          // false: requests are never answered
        int chunkSize = 0;                            // > 0: data longer than this goes in chunks (INCR)
        int announcedSize = -1;                       // the size announced for chunks; -1: the true size
        int chunkDelayMs = 0;                         // > 0: each chunk waits this long after it was asked for
        QByteArray targetListType = "ATOM";           // the type the target list is sent as
        int garbageBefore = 0;                        // atom values naming nothing, listed before the targets
        int garbageAfter = 0;                         // and after them
    };

    explicit TestSelectionOwner(Offer offer);
    ~TestSelectionOwner(); // the owner's connection closes, as when a program exits

    bool started() const { return m_started; }
    int requestCount() const { return m_requests.load(); }

private:
    void run();

    Offer m_offer;
    struct State;
    std::unique_ptr<State> m_state;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    bool m_started = false;
};

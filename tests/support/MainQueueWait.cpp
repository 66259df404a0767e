/*
 * Alternates between testing the condition and draining the main queue, sleeping a millisecond
 * each round so other threads can work, for about 60 seconds at most.
 */
#include "support/MainQueueWait.h"

#include "support/FakeClock.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000) {
            ADD_FAILURE() << "gave up waiting";
            return false;
        }
        FakeClock::drainMainQueue();
        QThread::msleep(1);
    }
    return true;
}

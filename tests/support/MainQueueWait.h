// Waiting in a test for work that other threads hand to the main queue.
#pragma once

#include <functional>

// Lets the main queue run until the condition holds (work of other threads arrives there); fails the test when it
// does not hold after a long while, so a hung engine cannot hang the run.
bool waitUntil(const std::function<bool()> &condition);

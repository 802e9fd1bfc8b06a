// Waiting for something a test can observe, in place of a fixed sleep: the condition is
// asked every few tens of milliseconds until it holds or the deadline passes, so a loaded
// machine gets the time it needs and an idle one does not wait longer than it must.
#pragma once

#include <chrono>
#include <functional>

// Asks `condition` until it returns true or `limit` has passed (then once more). True when
// it held. Any thread; `condition` runs on the caller's thread.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

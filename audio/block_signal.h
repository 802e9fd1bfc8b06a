// The audio thread's "a block was delivered" signal, which the frame cycle sleeps on with
// a time limit: a sound server that goes away, or a stream that stops calling back, must
// not hold the display callback (and with it every key and the window's close button)
// forever.
#pragma once

#include <chrono>
#include <cstdint>

// Number of deliveries so far (wraps). Read it before looking at what the audio thread
// shares, then wait with it: a delivery after the look ends the wait. Any thread.
std::uint32_t blockDeliveries();

// Counts one delivery and wakes every waiter. Audio thread, after it has published the
// block; never blocks, allocates or locks (one atomic add and one futex wake).
void signalBlockDelivery();

// Sleeps until the count differs from `seen` or `deadline` passes (it may return early:
// callers look again). False when the deadline has passed. GUI thread.
bool waitForBlockDelivery(std::uint32_t seen, std::chrono::steady_clock::time_point deadline);

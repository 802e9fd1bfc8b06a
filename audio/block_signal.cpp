#include "block_signal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <ctime>

namespace {

// A futex word: std::atomic::wait has no time limit, so the wait is the kernel's own.
std::atomic<std::uint32_t> deliveries{0};
static_assert(sizeof(deliveries) == sizeof(std::uint32_t) && decltype(deliveries)::is_always_lock_free);

std::uint32_t* futexWord() { return reinterpret_cast<std::uint32_t*>(&deliveries); }

}  // namespace

std::uint32_t blockDeliveries() { return deliveries.load(std::memory_order_acquire); }

void signalBlockDelivery() {
  deliveries.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, futexWord(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool waitForBlockDelivery(std::uint32_t seen, std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // Returns at once when the count has already moved on (EAGAIN), on a wake, on a signal
  // or at the timeout; the caller looks again in every case.
  syscall(SYS_futex, futexWord(), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
  return true;
}

#include "render/render_interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

// Lock-free atomics, so the handler may set them and every render thread read them.
std::atomic<bool> interrupted{false};
std::atomic<bool> batch{false};  // a batch owns the handlers: always the flag
static_assert(std::atomic<bool>::is_always_lock_free);

void endNow(int) {
  static const char kLine[] = "vokari-render: interrupted; nothing written\n";
  // write and _exit only: what a signal handler may call.
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  _exit(130);
}

void setFlag(int) { interrupted.store(true, std::memory_order_relaxed); }

void install(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void interruptEndsRun() {
  if (!batch.load(std::memory_order_relaxed)) install(endNow);
}

void interruptSetsFlag() {
  if (!batch.load(std::memory_order_relaxed)) install(setFlag);
}

void interruptForBatch() {
  batch.store(true, std::memory_order_relaxed);
  install(setFlag);
}

bool renderInterrupted() { return interrupted.load(std::memory_order_relaxed); }

#include "render/render_interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t interrupted = 0;

void endNow(int) {
  static const char kLine[] = "vokari-render: interrupted; nothing written\n";
  // write and _exit only: what a signal handler may call.
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  _exit(130);
}

void setFlag(int) { interrupted = 1; }

void install(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void interruptEndsRun() { install(endNow); }

void interruptSetsFlag() { install(setFlag); }

bool renderInterrupted() { return interrupted != 0; }

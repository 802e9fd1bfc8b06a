// Runs a real program as a child process for end-to-end tests: arguments, extra
// environment, a bounded wait, and everything it wrote to stdout and stderr.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct ProcessResult {
  int exitStatus = -1;   // 0 ... 255 when it exited
  int termSignal = 0;    // the signal that ended it, 0 when it exited
  bool timedOut = false; // killed after the time limit
  std::string out;       // standard output
  std::string err;       // standard error
};

// How often `what` stands in `text` (overlapping matches counted).
std::size_t count(const std::string& text, const std::string& what);

// The path of a program built in this build tree (for example "vokari").
std::string builtProgram(const std::string& name);

// Runs `argv` (argv[0] a path) with `env` ("NAME=value" entries added to this process's
// environment) and waits at most `limit`; a child still running then is killed (SIGKILL)
// and reported as timed out.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds limit = std::chrono::seconds(20),
                         const std::vector<std::string>& env = {});

// The CPU time (user + system) of process `pid` so far, in seconds (from /proc; 0 when it
// cannot be read).
double cpuSeconds(pid_t pid);

// A child left running while the test talks to it (keys, recordings). Its output goes
// to files; finish() waits for it (bounded) and collects the result.
class RunningProcess {
 public:
  RunningProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~RunningProcess();  // kills the child if it still runs
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Standard error so far.
  std::string errSoFar() const;
  // Waits until stderr contains `text` or `limit` passes; true when found.
  bool waitForErr(const std::string& text, std::chrono::milliseconds limit);
  // Sends `sig` to the child.
  void signal(int sig);
  // Waits at most `limit` for the child to end (killing it after) and returns its result.
  ProcessResult finish(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  std::string outPath_, errPath_;
  bool done_ = false;
  ProcessResult result_;
};

// Sends X key names (xdotool syntax: "q", "p", "bracketright") to the window titled
// "vokari" on $DISPLAY, waiting (bounded) for the window to appear. True when sent.
bool sendKeysToVokari(const std::vector<std::string>& keys,
                      std::chrono::milliseconds waitForWindow = std::chrono::seconds(10));

// Extra environment for a drawing vokari started by a test, empty in ordinary builds. In
// an AddressSanitizer build: the GL driver pinned in memory (preloaded after the ASan
// runtime), so that leaks inside it are still attributed to it, and matched by the
// suppressions, when the process ends after the driver was unloaded; and fast unwinding
// on malloc, because the slow unwinder takes libgcc's lock from inside malloc while
// llvmpipe's JIT already holds it to register its unwind tables (a deadlock in the
// first picture).
std::vector<std::string> drawingProgramEnv();

// The help text as vokari prints it.
std::string vokariHelpText();

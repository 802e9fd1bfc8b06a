/*
 * Starts child programs with their output sent to temporary files, waits for them with a time
 * limit, and gathers exit status, signal and text into a ProcessResult. A RunningProcess holds one
 * child: running() and finish() can both reap it, and whichever does so first stores the result
 * and sets done_, after which the pid is left alone. runProcess() is a start followed by finish(),
 * and the helpers for typing keys and reading the help text are built on it. The output files last
 * until the RunningProcess is destroyed.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// mkstemp creates an empty file and so reserves its name; the path returned is that name plus the
// tag, a second file that the child's redirection creates. Both have to be removed later.
std::string tempPath(const char* tag) {
  char buf[] = "/tmp/vokari-e2e-XXXXXX";
  int fd = mkstemp(buf);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return std::string(buf) + tag;
}

pid_t spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& outPath, const std::string& errPath) {
  std::vector<std::string> envStrings;
  // Drops an inherited entry whose name env sets anew, so the child cannot find the old value
  // first: with A=1 inherited and A=2 in env, only A=2 is passed on.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& add : env)
      if (add.substr(0, add.find('=')) == name) replaced = true;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const auto& add : env) envStrings.push_back(add);
  // These arrays point into envStrings and argCopy, so neither may change or go away before
  // posix_spawn returns. Both arrays must end in a null pointer.
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] has to be a path. It returns the error number
  // itself, hence strerror(rc) below and not errno.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Waits for pid up to limit; fills exit status / signal. False on timeout.
bool waitChild(pid_t pid, std::chrono::milliseconds limit, ProcessResult& r) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) r.termSignal = WTERMSIG(status);
      return true;
    }
    // The clock is checked after the child, so a limit of 0 still collects one that has already
    // ended.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::string builtProgram(const std::string& name) {
  return std::string(VOKARI_BINARY_DIR) + "/" + name;
}

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const std::vector<std::string>& env) {
  RunningProcess p(argv, env);
  return p.finish(limit);
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env)
    : outPath_(tempPath(".out")), errPath_(tempPath(".err")) {
  pid_ = spawnChild(argv, env, outPath_, errPath_);
}

RunningProcess::~RunningProcess() {
  // With a limit of 0, a child still running is killed at once and reaped.
  if (!done_) finish(std::chrono::milliseconds(0));
  std::remove(outPath_.c_str());
  std::remove(errPath_.c_str());
  // Both tags are 4 characters long, so cutting them off gives the names mkstemp reserved:
  // "/tmp/vokari-e2e-abc123.out" becomes "/tmp/vokari-e2e-abc123".
  std::remove(outPath_.substr(0, outPath_.size() - 4).c_str());
  std::remove(errPath_.substr(0, errPath_.size() - 4).c_str());
}

bool RunningProcess::running() {
  if (done_) return false;
  int status = 0;
  pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == pid_) {
    // The child is reaped now and its status cannot be asked for again, so everything is stored
    // here for a later finish() to return.
    done_ = true;
    if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.termSignal = WTERMSIG(status);
    result_.out = readFile(outPath_);
    result_.err = readFile(errPath_);
    return false;
  }
  return true;
}

std::string RunningProcess::errSoFar() const { return readFile(errPath_); }

bool RunningProcess::waitForErr(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (errSoFar().find(text) != std::string::npos) return true;
    // The child may have written the text between the search above and its end, so the file is
    // searched once more.
    if (!running()) return errSoFar().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return errSoFar().find(text) != std::string::npos;
}

void RunningProcess::signal(int sig) {
  // Once the child is reaped, its pid may belong to another process.
  if (!done_) kill(pid_, sig);
}

ProcessResult RunningProcess::finish(std::chrono::milliseconds limit) {
  if (done_) return result_;
  ProcessResult r;
  if (!waitChild(pid_, limit, r)) {
    // The killed child is waited for again so that it is reaped, 5 s at most. The same r then
    // takes its termSignal, normally SIGKILL, beside timedOut.
    kill(pid_, SIGKILL);
    waitChild(pid_, std::chrono::seconds(5), r);
    r.timedOut = true;
  }
  r.out = readFile(outPath_);
  r.err = readFile(errPath_);
  done_ = true;
  result_ = r;
  return r;
}

bool sendKeysToVokari(const std::vector<std::string>& keys, std::chrono::milliseconds waitForWindow) {
  auto deadline = std::chrono::steady_clock::now() + waitForWindow;
  std::string window;
  while (std::chrono::steady_clock::now() < deadline) {
    // xdotool takes the name as a regular expression; the anchors keep out windows whose title
    // merely contains the word.
    ProcessResult r = runProcess({"/usr/bin/xdotool", "search", "--name", "^vokari$"},
                                 std::chrono::seconds(5));
    if (r.exitStatus == 0 && !r.out.empty()) {
      // Matches come one per line; the first is used.
      window = r.out.substr(0, r.out.find('\n'));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (window.empty()) return false;
  // Without a window manager, events sent to a window (key --window) are refused; focus
  // the window and type through XTEST instead.
  runProcess({"/usr/bin/xdotool", "windowfocus", window}, std::chrono::seconds(5));
  std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "30"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ProcessResult r = runProcess(argv, std::chrono::seconds(10));
  return r.exitStatus == 0;
}

// In an AddressSanitizer build, finds the loaded libasan in this process's own memory map and
// preloads it together with the driver, if that can be read; other builds add no entries.
std::vector<std::string> drawingProgramEnv() {
#if defined(__SANITIZE_ADDRESS__)
  const char* driver = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
  std::string runtime;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // The file's path ends a map line, so everything from the first '/' on is the path.
    const size_t at = line.find('/');
    if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos) {
      runtime = line.substr(at);
      break;
    }
  }
  std::vector<std::string> env;
  const char* options = std::getenv("ASAN_OPTIONS");
  // Options are separated by colons and a later one wins, so the caller's settings are kept and
  // this one is added last.
  env.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") +
                ":fast_unwind_on_malloc=1");
  // libasan is named first because its runtime must come before other libraries in the load order.
  if (!runtime.empty() && access(driver, R_OK) == 0)
    env.push_back("LD_PRELOAD=" + runtime + " " + driver);
  return env;
#else
  return {};
#endif
}

std::string vokariHelpText() {
  ProcessResult r = runProcess({builtProgram("vokari"), "--help"}, std::chrono::seconds(10));
  // --help prints the usage line first, then the options, then the help text (from its
  // first rule on).
  const std::string usage = "usage: vokari --srate<N>\n";
  if (r.err.rfind(usage, 0) != 0) return r.err;
  const std::size_t rule = r.err.find("\n-----");
  // The + 1 skips the newline that begins the match, so the text starts with the dashes. Without a
  // rule only the usage line is cut off.
  return rule == std::string::npos ? r.err.substr(usage.size()) : r.err.substr(rule + 1);
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Going on at at + 1 counts overlapping matches too: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses and may itself contain blanks or ')', so
  // counting starts after the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0.0;
  // Skipping ") " puts field 3 at the front, which is why i starts at 3 below.
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long ticks = 0;
  // Fields 14 and 15 of the line: utime and stime, in clock ticks.
  for (int i = 3; fields >> f; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(f);
    if (i == 15) break;
  }
  // At 100 ticks per second, a utime of 150 and a stime of 50 give 2.0 s.
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

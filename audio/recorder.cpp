#include "audio/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "state/limits.h"
#include "state/ring_buffer.h"

namespace {

constexpr int kChannels = 2;
constexpr std::uint32_t kQueueSeconds = 10;

struct Recorder {
  SNDFILE* file = nullptr;
  std::string path;    // as the user named it
  std::string target;  // where it ends: the end of its symbolic links
  int fd = -1;         // the temporary file's, unnamed (O_TMPFILE) or under tempPath
  std::string tempPath;
  RingBuffer queue;  // records of one sample frame: played, input
  std::thread writer;
  std::atomic<bool> active{false};   // the callback may push
  std::atomic<bool> stopping{false}; // the writer ends once the queue is empty
  std::atomic<long long> lost{0};
  std::atomic<bool> writeFailed{false};
  bool failedAtExit = false;  // the run ends with kRecordingFailedStatus
  float scratch[kChannels * kMaxFrameSize] = {};  // the audio thread's interleaving
  std::vector<float> chunk;  // the writer's, allocated before it starts
};

Recorder rec;

// SIGINT or SIGTERM while recording: the writer thread completes the file, then the
// signal ends the process as it would have.
volatile std::sig_atomic_t caughtSignal = 0;
void onSignal(int sig) { caughtSignal = sig; }

// The first failed write is said when it happens (the user may stop and free the disk).
void writeFrames(const float* frames, std::uint32_t count) {
  errno = 0;
  if (sf_writef_float(rec.file, frames, count) == static_cast<sf_count_t>(count)) return;
  const int saved = errno;
  if (!rec.writeFailed.exchange(true))
    std::fprintf(stderr, "vokari: cannot write the recording '%s': %s\n", rec.path.c_str(),
                 saved != 0 ? std::strerror(saved) : "the data did not all reach the file");
}

// Where a chain of symbolic links ends; a link whose target does not exist yet ends there.
std::string linkEnd(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return path;
    const std::string link(buffer, static_cast<std::size_t>(n));
    const std::string::size_type slash = path.rfind('/');
    path = !link.empty() && link[0] == '/' ? link
                                           : (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + link;
  }
  return path;
}

std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file beside `target`: unnamed where the file system allows (a killed run
// leaves nothing), else a hidden name. -1 with errno set on failure.
int createTemporary(const std::string& target, std::string& tempPath) {
  const std::string folder = folderOf(target);
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  const std::string::size_type slash = target.rfind('/');
  std::string pattern = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + "." +
                        (slash == std::string::npos ? target : target.substr(slash + 1)) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) tempPath = name.data();
  return named;
}

// Gives the finished temporary file the target's name. False with errno set.
bool commitTemporary() {
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(rec.fd, 0666 & ~mask) != 0 || fsync(rec.fd) != 0) return false;
  if (rec.tempPath.empty()) {
    // linkat cannot replace a file: a hidden name first, for the moment of the rename.
    static std::mt19937_64 generator(std::random_device{}());
    const std::string self = "/proc/self/fd/" + std::to_string(rec.fd);
    const std::string::size_type slash = rec.target.rfind('/');
    const std::string stem = (slash == std::string::npos ? "" : rec.target.substr(0, slash + 1)) + "." +
                             (slash == std::string::npos ? rec.target : rec.target.substr(slash + 1)) + ".";
    for (int attempt = 0; attempt < 100 && rec.tempPath.empty(); ++attempt) {
      const std::string name = stem + std::to_string(generator() % 1000000000);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) rec.tempPath = name;
      else if (errno != EEXIST) return false;
    }
    if (rec.tempPath.empty()) return false;
  }
  if (std::rename(rec.tempPath.c_str(), rec.target.c_str()) != 0) return false;
  rec.tempPath.clear();
  return true;
}

void dropTemporary() {
  if (rec.fd >= 0) close(rec.fd);
  rec.fd = -1;
  if (!rec.tempPath.empty()) unlink(rec.tempPath.c_str());
  rec.tempPath.clear();
}

// Completes the header, closes the file and (with `keep`) renames it onto the target.
// True when the whole recording reached its name.
bool finishFile(bool keep) {
  sf_write_sync(rec.file);
  const bool closed = sf_close(rec.file) == 0;
  rec.file = nullptr;
  bool ok = closed && !rec.writeFailed.load();
  if (keep && closed) {
    // What was recorded is kept even after a failed write: it is all there is of the take.
    if (!commitTemporary()) {
      std::fprintf(stderr, "vokari: cannot save the recording '%s': %s\n", rec.path.c_str(), std::strerror(errno));
      ok = false;
    }
  }
  dropTemporary();
  return ok;
}

void writeLoop() {
  std::vector<float>& chunk = rec.chunk;
  for (;;) {
    const std::uint32_t got = rec.queue.get(chunk.data(), 4096);
    if (got > 0) {
      writeFrames(chunk.data(), got);
      continue;
    }
    if (caughtSignal != 0 && !rec.stopping.load(std::memory_order_acquire)) {
      // Interrupted: what was queued is written, the file completed and named, and the
      // signal then ends the process with its usual status.
      rec.active.store(false, std::memory_order_release);
      while (const std::uint32_t more = rec.queue.get(chunk.data(), 4096)) writeFrames(chunk.data(), more);
      finishFile(true);
      const int sig = caughtSignal;
      std::signal(sig, SIG_DFL);
      raise(sig);
      return;
    }
    if (rec.stopping.load(std::memory_order_acquire)) {
      // One more look: what was queued before the stop.
      if (rec.queue.get(chunk.data(), 1) == 1) {
        writeFrames(chunk.data(), 1);
        continue;
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void stopAtExit() {
  stopRecording();
  // exit() cannot change its status from here: a recording that failed ends the run now.
  if (rec.failedAtExit) {
    std::fflush(nullptr);
    _exit(kRecordingFailedStatus);
  }
}

}  // namespace

bool startRecording(const std::string& path, int rate, std::string& error) {
  if (rec.file != nullptr) {
    error = "a recording is already running";
    return false;
  }
  if (rate <= 0) {
    error = "the sample rate must be greater than 0";
    return false;
  }
  // The take is written under a temporary name and renamed onto `path` when complete: a
  // file already there is never truncated or removed before that.
  const std::string target = linkEnd(path);
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = "it is a directory";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = "it is not a regular file";
      return false;
    }
    if (access(target.c_str(), W_OK) != 0) {
      error = "the file is read-only";
      return false;
    }
  }
  std::string tempPath;
  const int fd = createTemporary(target, tempPath);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (f == nullptr) {
    error = sf_strerror(nullptr);
    close(fd);
    if (!tempPath.empty()) unlink(tempPath.c_str());
    return false;
  }
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  if (!rec.queue.init(kQueueSeconds * static_cast<std::uint32_t>(rate), kChannels * sizeof(float))) {
    sf_close(f);
    close(fd);
    if (!tempPath.empty()) unlink(tempPath.c_str());
    error = "no memory for the recording's queue";
    return false;
  }
  rec.fd = fd;
  rec.tempPath = tempPath;
  rec.target = target;
  rec.chunk.assign(static_cast<std::size_t>(kChannels) * 4096, 0.0f);
  rec.file = f;
  rec.path = path;
  rec.lost.store(0);
  rec.writeFailed.store(false);
  rec.stopping.store(false);
  caughtSignal = 0;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  rec.writer = std::thread(writeLoop);
  static bool registered = false;
  if (!registered) std::atexit(stopAtExit);
  registered = true;
  rec.active.store(true, std::memory_order_release);
  return true;
}

bool recording() { return rec.active.load(std::memory_order_acquire); }

void pushRecording(const float* played, const float* input, unsigned frames) {
  if (!rec.active.load(std::memory_order_acquire) || frames == 0) return;
  frames = std::min<unsigned>(frames, kMaxFrameSize);
  // Room left: the ring overwrites rather than refuses, so look first.
  // The indices wrap at the capacity, and equal indices mean empty: at most capacity - 1
  // records wait.
  const std::uint32_t cap = rec.queue.capacity;
  const std::uint32_t used = (rec.queue.writeIndex.load(std::memory_order_relaxed) + cap -
                              rec.queue.readIndex.load(std::memory_order_acquire)) % cap;
  if (used + frames >= cap) {
    rec.lost.fetch_add(frames, std::memory_order_relaxed);
    return;
  }
  for (unsigned i = 0; i < frames; ++i) {
    rec.scratch[kChannels * i] = played[i];
    rec.scratch[kChannels * i + 1] = input[i];
  }
  rec.queue.put(rec.scratch, frames);
}

void endRecordingInput() { rec.active.store(false, std::memory_order_release); }

namespace {

void stop(bool keep) {
  if (rec.file == nullptr) return;
  rec.active.store(false, std::memory_order_release);
  rec.stopping.store(true, std::memory_order_release);
  if (rec.writer.joinable()) rec.writer.join();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  const bool whole = finishFile(keep);
  rec.queue.release();
  if (keep && !whole) {
    std::fprintf(stderr, "vokari: the recording '%s' could not be written completely\n", rec.path.c_str());
    rec.failedAtExit = true;
  }
  if (keep && rec.lost.load() > 0)
    std::fprintf(stderr, "vokari: the recording '%s' lost %lld samples (the disk was too slow)\n",
                 rec.path.c_str(), rec.lost.load());
}

}  // namespace

void stopRecording() { stop(true); }

void discardRecording() { stop(false); }

bool recordingWouldReplace(const std::string& recordPath, const std::string& otherPath) {
  struct stat a {}, b {};
  if (stat(recordPath.c_str(), &a) == 0 && stat(otherPath.c_str(), &b) == 0)
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  return false;
}

long long recordingSamplesLost() { return rec.lost.load(); }

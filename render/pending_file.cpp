#include "render/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

PendingFile::~PendingFile() { discard(); }

namespace {

// Where a chain of symbolic links ends (the path itself when it is none); a link whose
// target does not exist yet ends at that target. False after 40 links (a loop).
bool followLinks(std::string path, std::string& end) {
  struct stat target {};
  // A device or a pipe (/dev/stdout) is written in place, whatever links lead to it.
  if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode)) {
    end = path;
    return true;
  }
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      end = path;
      return true;
    }
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) return false;
    const std::string link(buffer.data(), static_cast<std::size_t>(n));
    if (!link.empty() && link[0] == '/') {
      path = link;
    } else {
      const std::string::size_type slash = path.rfind('/');
      path = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + link;
    }
  }
  errno = ELOOP;
  return false;
}

// Six letters or digits, different from call to call.
std::string randomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 generator(std::random_device{}() ^ static_cast<std::uint64_t>(getpid()));
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kLetters[generator() % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

bool PendingFile::create(const std::string& given, std::string& error) {
  discard();
  if (given == "-") {
    // Standard output, written in place like any special file.
    fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
      error = std::strerror(errno);
      return false;
    }
    special_ = true;
    return true;
  }
  // A symbolic link is written through: its target is replaced, the link stays.
  std::string target;
  if (!followLinks(given, target)) {
    error = std::strerror(errno);
    return false;
  }
  target_ = target;
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
    // Renaming over it would succeed (the directory allows it), but the file says no.
    error = "the file is read-only";
    return false;
  }
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = std::strerror(errno);
      return false;
    }
    special_ = true;
    return true;
  }
  const std::string::size_type slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  pattern_ = dir + "." + base + ".XXXXXX";
  // A file without a name first: a run killed before commit (SIGKILL, a crash) leaves
  // nothing in the folder. File systems without O_TMPFILE get a hidden named file.
  fd_ = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
  std::vector<char> name(pattern_.begin(), pattern_.end());
  name.push_back('\0');
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  tempPath_ = name.data();
  return true;
}

bool PendingFile::giveName() {
  if (!tempPath_.empty()) return true;
  // The unnamed file gets a hidden name beside the target for the moment of the rename
  // (linkat cannot replace a file).
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // linkat creates the name and refuses one that exists.
    const std::string name = pattern_.substr(0, pattern_.size() - 6) + randomSuffix();
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempPath_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool PendingFile::commit(std::string& error) {
  if (fd_ < 0) {
    error = "nothing to commit";
    return false;
  }
  if (special_) {
    const bool closed = close(fd_) == 0;
    if (!closed) error = std::strerror(errno);
    fd_ = -1;
    special_ = false;
    return closed;
  }
  // mkstemp creates the file 0600; a finished file should look like any other new file.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd_, 0666 & ~mask) == 0 && fsync(fd_) == 0;
  if (ok) ok = giveName();
  if (close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok && std::rename(tempPath_.c_str(), target_.c_str()) == 0) {
    tempPath_.clear();
    return true;
  }
  error = std::strerror(errno);
  discard();
  return false;
}

void PendingFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  special_ = false;
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
  tempPath_.clear();
}

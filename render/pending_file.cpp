#include "render/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

PendingFile::~PendingFile() { discard(); }

namespace {

// Where a chain of symbolic links ends (the path itself when it is none); a link whose
// target does not exist yet ends at that target. False after 40 links (a loop).
bool followLinks(std::string path, std::string& end) {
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

}  // namespace

bool PendingFile::create(const std::string& given, std::string& error) {
  discard();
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
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  tempPath_ = name.data();
  return true;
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

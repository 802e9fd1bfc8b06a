/*
 * Lays a stdio stream over a pending file: create opens both, seal ends the stream, commit puts
 * the file in place. seal has to come before commit, since text still in the stream's buffer would
 * not yet be in the file when it is renamed.
 */
#include "render/pending_text_file.h"

#include <unistd.h>

PendingTextFile::~PendingTextFile() { discard(); }

bool PendingTextFile::create(const std::string& target, std::string& error) {
  target_ = target;
  std::string reason;
  if (!file_.create(target, reason)) {
    error = "cannot create '" + target + "': " + reason;
    return false;
  }
  // The stream gets a duplicate descriptor because fclose closes the one it owns, while file_
  // still needs its own to commit.
  const int fd = dup(file_.descriptor());
  stream_ = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (stream_ == nullptr) {
    if (fd >= 0) close(fd);
    file_.discard();
    error = "cannot write '" + target + "'";
    return false;
  }
  return true;
}

bool PendingTextFile::finish(bool written, std::string& error) {
  return seal(written, error) && commit(error);
}

bool PendingTextFile::seal(bool written, std::string& error) {
  if (stream_ == nullptr) {
    error = "cannot write '" + target_ + "'";
    return false;
  }
  const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
  // Closed even after a failed flush, so the stream is released on each path.
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!written || !flushed || !closed) {
    file_.discard();
    error = "cannot write '" + target_ + "'";
    return false;
  }
  return true;
}

bool PendingTextFile::commit(std::string& error) {
  std::string reason;
  if (!file_.commit(reason)) {
    error = "cannot write '" + target_ + "': " + reason;
    return false;
  }
  return true;
}

void PendingTextFile::discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  file_.discard();
}

// A text file written through stdio into a PendingFile: it appears at its path whole, or
// not at all.
#pragma once

#include <cstdio>
#include <string>

#include "render/pending_file.h"

class PendingTextFile {
 public:
  PendingTextFile() = default;
  ~PendingTextFile();  // discards a file that was not finished
  PendingTextFile(const PendingTextFile&) = delete;
  PendingTextFile& operator=(const PendingTextFile&) = delete;

  // Creates the pending file for `target` and a stream on it. False with `error` set
  // ("cannot create 'PATH': reason") when that fails.
  bool create(const std::string& target, std::string& error);
  std::FILE* stream() const { return stream_; }
  // The path given to create(); empty before.
  const std::string& target() const { return target_; }

  // Flushes and closes the stream and renames the file into place. `written`: every write
  // succeeded. False with `error` set ("cannot write 'PATH'...") otherwise; nothing is left
  // at the target then.
  bool finish(bool written, std::string& error);
  // finish in two steps, for files committed together: seal flushes and closes the stream
  // (false, and the file discarded, when anything failed), commit renames it into place.
  bool seal(bool written, std::string& error);
  bool commit(std::string& error);
  // Closes and removes the file; idempotent.
  void discard();

 private:
  PendingFile file_;
  std::FILE* stream_ = nullptr;
  std::string target_;
};

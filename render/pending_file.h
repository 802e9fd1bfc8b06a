// A file written under a temporary name beside its target and renamed into place only
// when complete, so the target is either untouched or whole. A target that exists and is
// not a regular file (/dev/null, a FIFO, a terminal) is written directly instead: it
// cannot be replaced, and must not be.
#pragma once

#include <string>

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();  // discards a file that was not committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates an empty temporary file in the directory of `target`: unnamed (O_TMPFILE), so
  // that a killed run leaves nothing, or where the file system cannot, named .<base>.XXXXXX;
  // or opens a special file `target` for writing ("-": standard output). A `target` that is a symbolic link
  // stands for the file it leads to (which commit replaces; the link stays). False with
  // `error` set (errno's text, or "the file is read-only" for an existing regular file
  // without write permission) when that fails.
  bool create(const std::string& target, std::string& error);

  // The open descriptor of the temporary file (-1 before create / after commit or
  // discard). Whoever writes through it must not close it; commit and discard do.
  int descriptor() const { return fd_; }
  // The temporary file's name: empty while it has none (O_TMPFILE) and for a special file.
  const std::string& temporaryPath() const { return tempPath_; }

  // Gives the file the permissions a newly created file would get (0666 less the umask),
  // flushes it to disk, closes it and renames it onto the target (a special file is only
  // closed). False with `error` set when any step fails; the temporary file is removed
  // then.
  bool commit(std::string& error);

  // Closes and removes the temporary file; the target stays as it was. Idempotent.
  void discard();

 private:
  bool giveName();  // links an unnamed temporary file under a hidden name beside the target

  std::string target_;
  std::string pattern_;  // the hidden name's template
  std::string tempPath_;
  int fd_ = -1;
  bool special_ = false;  // writing straight into a target that is not a regular file
};

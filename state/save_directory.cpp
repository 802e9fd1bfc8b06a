/*
 * Accepts a directory that can take new files and keeps it in app.saveDirectory. What is kept is a
 * pointer into the argument's own text, so that text must live as long as app uses it.
 */
#include "state/save_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "state/app_state.h"

bool usableSaveDirectory(const char* dir, std::string& error) {
  struct stat st;
  if (dir == nullptr || *dir == '\0') {
    error = "no directory named";
    return false;
  }
  if (::stat(dir, &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "not a directory";
    return false;
  }
  if (::access(dir, W_OK | X_OK) != 0) {
    error = "cannot write there";
    return false;
  }
  return true;
}

bool readSaveDirectoryOption(const char* arg, bool& known) {
  static const char kName[] = "--save-dir";
  const std::size_t n = sizeof kName - 1;
  // The name must be followed by its end or '=', so "--save-directory=x", with an 'e' there, stays
  // unknown and is left to other readers.
  known = std::strncmp(arg, kName, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
  if (!known) return true;
  if (arg[n] == '\0' || arg[n + 1] == '\0') {
    std::fputs("vokari: option '--save-dir' needs a directory (--save-dir=DIR)\n", stderr);
    return false;
  }
  const char* dir = arg + n + 1;
  std::string error;
  if (!usableSaveDirectory(dir, error)) {
    std::fprintf(stderr, "vokari: --save-dir=%s: %s\n", dir, error.c_str());
    return false;
  }
  app.saveDirectory = dir;
  return true;
}

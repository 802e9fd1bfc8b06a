/*
 * Turns the paths a command names into file identities, compares them in pairs, then probes the
 * outputs for writability, handing back the first problem as one line of text. A list of paths is
 * built first, from the options or from a batch's outputs; identityOf resolves each entry and
 * clashLine words a match. Clashes are looked for before writability, so one run reports at most
 * one problem, and an empty string means none was found. The file system is only read, so an
 * answer holds for the moment of the call.
 */
#include "render/named_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::string quote(const std::string& path) { return "'" + path + "'"; }

// A chain of symbolic links followed to its end (the path itself when it is none); a link
// whose target does not exist yet ends at that target. The path unchanged after 40 links.
std::string linkEnd(std::string path) {
  struct stat target {};
  // A device or a pipe (/dev/stdout) is written in place, whatever links lead to it.
  if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode)) return path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return path;
    // readlink writes no terminating null, so the length it returns bounds the string.
    const std::string link(buffer, static_cast<std::size_t>(n));
    if (!link.empty() && link[0] == '/') {
      path = link;
    } else {
      // A relative link counts from the folder that holds the link, not from the working
      // directory: "out/a.wav" linking to "b.wav" becomes "out/b.wav".
      const std::string::size_type slash = path.rfind('/');
      path = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + link;
    }
  }
  return path;
}

// "a.wav" gives ".", "/a.wav" gives "/" and "x/a.wav" gives "x", so the result is never empty and
// can go straight to stat or realpath.
std::string folderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Which fields count depends on `exists`: device and inode when it is true, `resolved` when it is
// false.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;  // where it does not exist: the folder's real path and the name
};

Identity identityOf(const std::string& path) {
  Identity id;
  struct stat st {};
  const bool standardOutput = path == "-";
  // Standard output is examined through its descriptor, so "-" redirected into a file matches that
  // file's own path.
  if (standardOutput ? fstat(STDOUT_FILENO, &st) == 0 : stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  // The links are followed first, so that a dangling link and the plain name of its target give
  // the same string.
  const std::string end = linkEnd(path);
  // realpath needs a path that exists, so it gets only the folder: "a.wav" and "./a.wav" both
  // become the working directory plus "/a.wav". When the folder is missing too, the result is null
  // and the folder stays as spelled.
  char* folder = realpath(folderOf(end).c_str(), nullptr);
  id.resolved = (folder ? std::string(folder) : folderOf(end)) + "/" + nameOf(end);
  std::free(folder);
  return id;
}

// A file that exists is never the same as one that does not, so the two kinds of key are never
// compared with each other.
bool sameIdentity(const Identity& a, const Identity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return a.resolved == b.resolved;
}

// Compared by identity, so a link leading to /dev/null counts as well.
bool isNullDevice(const Identity& id) {
  struct stat st {};
  return id.exists && stat("/dev/null", &st) == 0 && st.st_dev == id.device && st.st_ino == id.inode;
}

// "OUTPUT", "the --analysis file", "the input file".
std::string phrase(const std::string& role, bool article) {
  if (role == "OUTPUT") return role;
  return (article ? "the " : "") + role + " file";
}

// `out` is the entry the user is told to change. An input "a.wav" also given as the output reads
// "'a.wav' is the input file itself; choose another OUTPUT"; the second path is added only when
// the spellings differ.
std::string clashLine(const NamedPath& out, const NamedPath& other) {
  const std::string choose = "; choose another " + phrase(out.role, false);
  if (!other.output) {
    std::string line = quote(out.path);
    line += " is ";
    line += phrase(other.role, true);
    if (out.path != other.path) {
      line += ' ';
      line += quote(other.path);
    }
    line += " itself";
    return line + choose;
  }
  if (out.path == other.path)
    return quote(out.path) + " is both " + phrase(other.role, true) + " and " + phrase(out.role, true) +
           "; choose another for one of them";
  return quote(other.path) + " (" + phrase(other.role, true) + ") and " + quote(out.path) + " (" +
         phrase(out.role, true) + ") are one file; choose another for one of them";
}

}  // namespace

std::string findPathClash(const std::vector<NamedPath>& paths) {
  std::vector<Identity> ids;
  ids.reserve(paths.size());
  for (const NamedPath& p : paths) ids.push_back(identityOf(p.path));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Only outputs start a comparison, so two inputs may share a file.
    if (!paths[i].output || isNullDevice(ids[i])) continue;
    // Inputs first: a replaced input is the worse loss.
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t j = 0; j < paths.size(); ++j) {
        // Pass 0 lets through only inputs, pass 1 only outputs.
        if (j == i || paths[j].output != (pass == 1)) continue;
        // With outputs at 3 and 4, the pair is skipped at i = 3 and compared at i = 4, j = 3;
        // clashLine therefore gets the later one as `out`.
        if (pass == 1 && j > i) continue;  // each pair of outputs once
        if (sameIdentity(ids[i], ids[j])) return clashLine(paths[i], paths[j]);
      }
  }
  return "";
}

std::string findUnwritableOutput(const std::string& role, const std::string& path) {
  if (path.empty()) return role + " is an empty name; name a file";
  if (path == "-") return "";
  const std::string end = linkEnd(path);
  struct stat st {};
  if (stat(end.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "cannot write " + quote(path) + ": " + std::strerror(EISDIR);
    if (S_ISREG(st.st_mode)) {
      // The mode bits are tested besides access, because access grants root writing even to a file
      // with no write bit.
      if ((st.st_mode & 0222) == 0 || access(end.c_str(), W_OK) != 0)
        return "cannot create " + quote(path) + ": the file is read-only";
    } else {
      // A device or a FIFO is written in place.
      if (access(end.c_str(), W_OK) != 0) return "cannot create " + quote(path) + ": " + std::strerror(errno);
      return "";
    }
  } else if (errno != ENOENT) {
    // A missing file is no problem yet and goes on to the folder check; any other stat failure,
    // such as a file standing where a folder is needed, ends here.
    return "cannot create " + quote(path) + ": " + std::strerror(errno);
  }
  // The file is written beside its target and renamed onto it: its folder must let us.
  const std::string folder = folderOf(end);
  if (stat(folder.c_str(), &st) != 0) return "cannot create " + quote(path) + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "cannot create " + quote(path) + ": " + std::strerror(ENOTDIR);
  // Creating and renaming an entry takes both write and search permission on the folder.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return "cannot create " + quote(path) + ": the folder " + quote(folder) + " is not writable";
  return "";
}

// The input and OUTPUT are listed even when empty; the optional paths only when given.
std::vector<NamedPath> renderPaths(const RenderOptions& options) {
  std::vector<NamedPath> paths;
  paths.push_back({"input", options.inputPath, false});
  if (!options.midiPath.empty()) paths.push_back({"--midi", options.midiPath, false});
  if (!options.carrierPath.empty()) paths.push_back({"--carrier", options.carrierPath, false});
  paths.push_back({"OUTPUT", options.outputPath, true});
  if (!options.analysisPath.empty()) paths.push_back({"--analysis", options.analysisPath, true});
  if (!options.pitchTierPath.empty()) paths.push_back({"--pitchtier", options.pitchTierPath, true});
  if (!options.formantTablePath.empty())
    paths.push_back({"--formant-table", options.formantTablePath, true});
  return paths;
}

std::string checkRenderPaths(const RenderOptions& options) {
  const std::vector<NamedPath> paths = renderPaths(options);
  // Empty output names are reported before the clash search, where an empty input and an empty
  // output would resolve alike and be called one file.
  for (const NamedPath& p : paths)
    if (p.output && p.path.empty()) return findUnwritableOutput(p.role, p.path);
  std::string problem = findPathClash(paths);
  // Stops at the first problem; after a clash no output is probed.
  for (std::size_t i = 0; problem.empty() && i < paths.size(); ++i)
    if (paths[i].output) problem = findUnwritableOutput(paths[i].role, paths[i].path);
  return problem;
}

// The outputs go into the list after the inputs for the clash search, but the writability loop
// runs over `outputs` alone, so no input is ever probed for writing.
std::string checkBatchPaths(const RenderOptions& options, const std::vector<NamedPath>& outputs) {
  std::vector<NamedPath> paths;
  for (const std::string& input : options.inputs) paths.push_back({"input", input, false});
  if (!options.midiPath.empty()) paths.push_back({"--midi", options.midiPath, false});
  if (!options.carrierPath.empty()) paths.push_back({"--carrier", options.carrierPath, false});
  paths.insert(paths.end(), outputs.begin(), outputs.end());
  std::string problem = findPathClash(paths);
  for (std::size_t i = 0; problem.empty() && i < outputs.size(); ++i)
    problem = findUnwritableOutput(outputs[i].role, outputs[i].path);
  return problem;
}

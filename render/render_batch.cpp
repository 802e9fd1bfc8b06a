/*
 * Checks the whole batch before any file is rendered, then lets a pool of threads, the calling one
 * among them, draw INPUT indices from one shared counter until the list ends or an interruption is
 * flagged. The check, the skip test and the render get their paths from batchOutputPath, so they
 * agree on what each INPUT writes. Each file goes through renderFile with its own copy of the
 * options, and its status is tallied under a mutex. The tallies become the summary and the exit
 * status once the threads are joined.
 */
#include "render/render_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "render/named_paths.h"
#include "render/render_interrupt.h"
#include "render/render_run.h"

namespace {

std::string quote(const std::string& path) { return "'" + path + "'"; }

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // Only the last extension goes, and a dot in first place is kept: "a.tar.gz" gives "a.tar",
  // ".wav" stays ".wav".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string writableDirectory(const char* option, const std::string& dir) {
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::string(option) + "=" + dir + ": not a directory";
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return std::string(option) + "=" + dir + ": the directory is not writable";
  return "";
}

// Compares device and inode, so two spellings of a path or a link to the file still match. A path
// that does not exist yet matches nothing, which is the usual case for an output.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::string batchOutputPath(const std::string& dir, const std::string& input,
                            const std::string& extension) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  return out + baseName(input) + extension;
}

bool batchOutputsExist(const RenderOptions& options, const std::string& input) {
  auto exists = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  if (!exists(batchOutputPath(options.outDir, input, ".wav"))) return false;
  return options.analysisDir.empty() || exists(batchOutputPath(options.analysisDir, input, ".csv"));
}

std::string checkBatch(const RenderOptions& options) {
  std::string problem = writableDirectory("--out-dir", options.outDir);
  if (problem.empty() && !options.analysisDir.empty())
    problem = writableDirectory("--analysis-dir", options.analysisDir);
  if (!problem.empty()) return problem;
  std::map<std::string, std::string> writers;  // output name -> the INPUT that writes it
  std::vector<NamedPath> outputs;
  for (const std::string& input : options.inputs) {
    const std::string name = baseName(input);
    if (name.empty() || name == "." || name == "..")
      return quote(input) + " has no file name to name its output after";
    // emplace keeps the first INPUT when the name is taken, so the message can name both: a/x.wav
    // and b/x.flac both come down to "x".
    auto [it, fresh] = writers.emplace(name, input);
    if (!fresh)
      return quote(it->second) + " and " + quote(input) + " would both write " +
             quote(batchOutputPath(options.outDir, input, ".wav"));
    const std::string wav = batchOutputPath(options.outDir, input, ".wav");
    const std::string csv =
        options.analysisDir.empty() ? "" : batchOutputPath(options.analysisDir, input, ".csv");
    if (sameFile(input, wav) || (!csv.empty() && sameFile(input, csv)))
      return quote(input) + " would be replaced by its own output";
    // Gathered in the same pass but checked after the loop, when each INPUT has passed the checks
    // on its own name.
    outputs.push_back({"--out-dir", wav, true});
    if (!csv.empty()) outputs.push_back({"--analysis-dir", csv, true});
  }
  // An entry of DIR that links to another INPUT (or the MIDI file, the carrier).
  return checkBatchPaths(options, outputs);
}

int renderBatch(const RenderOptions& options) {
  const std::string problem = checkBatch(options);
  if (!problem.empty()) return renderFailure(problem);
  tellIdleOptions(options);

  const int files = static_cast<int>(options.inputs.size());
  // At least one thread and never more than there are files: 8 jobs with 3 files give 3 threads
  // and 8 / 3 = 2 jobs for each file.
  const int atOnce = std::max(1, std::min(options.jobs, files));
  // Cores left over when there are fewer files than jobs go to each file's analysis.
  const int jobsPerFile = std::max(1, options.jobs / atOnce);
  // Has to come before the first thread starts: from here a signal only sets the flag, so one
  // file's render cannot switch the handlers back to ending the process under the others.
  interruptForBatch();
  // Progress as whole lines, one per finished file: a failing file's own line then never
  // lands in the middle of a bar.
  const bool showProgress = isatty(STDERR_FILENO) == 1 && !options.quiet;
  const auto began = std::chrono::steady_clock::now();

  // atOnce threads, each rendering one file after another with an engine of its own.
  std::atomic<int> next{0};
  std::mutex counting;  // done, failed, interrupted and the progress lines
  int done = 0, failed = 0;
  bool interrupted = false;
  auto work = [&] {
    for (;;) {
      if (renderInterrupted()) return;
      // The atomic step gives each index to one thread only. The counter runs past the end, once
      // for each thread that finds no file left, and that is how a thread learns to stop.
      const int index = next.fetch_add(1);
      if (index >= files) return;
      if (options.skipExisting && batchOutputsExist(options, options.inputs[static_cast<std::size_t>(index)])) {
        std::lock_guard<std::mutex> lock(counting);
        // Counts towards the progress total without printing a line, and the summary includes it
        // among the rendered files, since that figure is files - failed.
        ++done;  // rendered by an earlier run
        continue;
      }
      // A copy for this thread alone, turned from a batch into a single render: the batch fields
      // are emptied and one input and output path set. It is made quiet because the progress lines
      // and the summary are printed here.
      RenderOptions one = options;
      one.inputs.clear();
      one.outDir.clear();
      one.analysisDir.clear();
      one.inputPath = options.inputs[static_cast<std::size_t>(index)];
      one.outputPath = batchOutputPath(options.outDir, one.inputPath, ".wav");
      if (!options.analysisDir.empty())
        one.analysisPath = batchOutputPath(options.analysisDir, one.inputPath, ".csv");
      one.quiet = true;
      one.jobs = jobsPerFile;
      // A file that fails has said why in its own line.
      const int status = renderFile(one, false);
      // Taken only after the render, so files render side by side and only the tallies and the
      // progress line wait for each other.
      std::lock_guard<std::mutex> lock(counting);
      ++done;
      if (status == kRenderExitInterrupted)
        interrupted = true;
      else if (status != 0)
        ++failed;
      if (showProgress)
        std::fprintf(stderr, "vokari-render: %d of %d files done (%d%%)\n", done, files,
                     100 * done / files);
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread does the work of the first one; with a single file no
  // thread is created.
  for (int t = 1; t < atOnce; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  // The flag is asked as well, since a signal that arrives between two files stops the threads
  // without any render returning the interrupted status.
  if (interrupted || renderInterrupted()) {
    std::fputs("vokari-render: interrupted; the files not yet complete were not written\n", stderr);
    return kRenderExitInterrupted;
  }
  if (!options.quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::fprintf(stderr, "vokari-render: %d of %d files rendered, %d failed, %.1f s\n",
                 files - failed, files, failed, seconds);
  }
  return failed > 0 ? kRenderExitFailure : 0;
}

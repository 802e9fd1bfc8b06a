#include "render/render_run.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cycle/analysis_ahead.h"
#include "cycle/frame_cycle.h"
#include "render/analysis_csv.h"
#include "render/midi_file_events.h"
#include "render/pending_file.h"
#include "render/progress_bar.h"
#include "render/render_session.h"
#include "render/sound_file.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

std::string quote(const std::string& path) { return "'" + path + "'"; }

// The frame cycle's analysis source for as long as it lives.
struct AnalysisSourceScope {
  explicit AnalysisSourceScope(AnalysisAhead* ahead) {
    if (ahead) setFrameAnalysisSource(&AnalysisAhead::source, ahead);
  }
  ~AnalysisSourceScope() { setFrameAnalysisSource(nullptr, nullptr); }
};

}  // namespace

int renderFailure(const std::string& message) {
  std::fprintf(stderr, "vokari-render: %s\n", message.c_str());
  return kRenderExitFailure;
}

int renderFile(const RenderOptions& options) {
  std::string error;
  SoundFileReader input;
  if (!input.open(options.inputPath, error))
    return renderFailure("cannot read " + quote(options.inputPath) + ": " + error);
  const int rate = input.sampleRate();
  if (rate <= 0)
    return renderFailure(quote(options.inputPath) + " has a sample rate of " + std::to_string(rate) +
                " Hz, which the frame cycle cannot serve");

  std::vector<TimedMidiMessage> midi;
  if (!options.midiPath.empty()) {
    if (!loadMidiFileEvents(options.midiPath, rate, midi, error))
      return renderFailure("cannot read MIDI file " + quote(options.midiPath) + ": " + error);
  }

  RenderSession session;
  if (!session.start(options, rate, std::move(midi), error)) return renderFailure(error);

  // Everything is checked; from here on only temporary files are written until the end,
  // and an interruption removes them instead of leaving half a file behind.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  PendingFile outputFile;
  if (!outputFile.create(options.outputPath, error))
    return renderFailure("cannot create " + quote(options.outputPath) + ": " + error);
  SoundFileWriter output;
  if (!output.open(outputFile.descriptor(), rate, error))
    return renderFailure("cannot write " + quote(options.outputPath) + ": " + error);

  PendingFile csvFile;
  std::FILE* csvStream = nullptr;
  if (!options.analysisPath.empty()) {
    if (!csvFile.create(options.analysisPath, error))
      return renderFailure("cannot create " + quote(options.analysisPath) + ": " + error);
    const int fd = dup(csvFile.descriptor());
    csvStream = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!csvStream) {
      if (fd >= 0) close(fd);
      return renderFailure("cannot write " + quote(options.analysisPath));
    }
  }
  AnalysisCsv csv(csvStream, options.order);
  if (csvStream) csv.writeHeader();

  const int block = session.blockSize();
  const std::int64_t totalFrames = input.frames();
  ProgressBar progress(stderr, totalFrames,
                       progressWanted(static_cast<double>(totalFrames) / rate,
                                      isatty(STDERR_FILENO) == 1, options.quiet));
  // With more than one job the frames' analyses run ahead on jobs - 1 worker threads
  // while this thread synthesises in order (jobs threads in all): the blocks are read a
  // little ahead, each frame (the previous block and this one with overlap-add, the block
  // alone in direct mode, as the frame cycle assembles it) goes to the workers, and the
  // frame cycle takes the results in order. One job: the cycle analyses inline.
  const int workers = options.jobs > 1 ? options.jobs - 1 : 0;
  const std::size_t ring = workers > 0 ? static_cast<std::size_t>(16 * workers + 16) : 1;
  AnalysisAhead ahead;
  if (workers > 0 && !ahead.start(workers, options.frameSize(), options.order, options.emphasis,
                                  static_cast<int>(ring)))
    return renderFailure("cannot start " + std::to_string(workers) + " analysis threads");
  const AnalysisSourceScope scope(workers > 0 ? &ahead : nullptr);
  std::vector<std::vector<float>> blocks(ring, std::vector<float>(static_cast<std::size_t>(block)));
  std::vector<int> got(ring, 0);
  std::vector<float> frameAhead(static_cast<std::size_t>(options.frameSize()), 0.0f);
  std::vector<float> played(static_cast<std::size_t>(block));
  std::int64_t readBlocks = 0, renderedBlocks = 0;
  bool inputEnded = false;
  std::int64_t frames = 0;
  std::int64_t voiced = 0;
  std::int64_t consumed = 0;
  const auto began = std::chrono::steady_clock::now();
  auto abandon = [&](const std::string& message) {
    if (csvStream) std::fclose(csvStream);
    csvStream = nullptr;
    progress.finish();
    return renderFailure(message);
  };
  // Reads the next block into the ring (the last one zero-padded) and hands its frame to
  // the workers. False on a read error.
  auto readNext = [&]() {
    const std::size_t slot = static_cast<std::size_t>(readBlocks) % ring;
    float* b = blocks[slot].data();
    const int n = input.readMono(b, block);
    if (input.failed(error)) return false;
    if (n <= 0) {
      inputEnded = true;
      return true;
    }
    for (int i = n; i < block; ++i) b[i] = 0.0f;
    got[slot] = n;
    ++readBlocks;
    if (n < block) inputEnded = true;
    if (workers > 0) {
      const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(block);
      if (options.direct) {
        std::memcpy(frameAhead.data(), b, bytes);
      } else {
        // frameAhead's second half holds the previous block (zeros before the first).
        std::memmove(frameAhead.data(), frameAhead.data() + block, bytes);
        std::memcpy(frameAhead.data() + block, b, bytes);
      }
      ahead.push(frameAhead.data());
    }
    return true;
  };

  for (;;) {
    while (!inputEnded && readBlocks - renderedBlocks < static_cast<std::int64_t>(ring))
      if (!readNext()) return abandon("error reading " + quote(options.inputPath) + ": " + error);
    if (renderedBlocks == readBlocks) break;
    const std::size_t slot = static_cast<std::size_t>(renderedBlocks) % ring;
    ++renderedBlocks;
    FrameAnalysis frame;
    session.renderBlock(blocks[slot].data(), played.data(), frame);
    if (!output.write(played.data(), block, error))
      return abandon("cannot write " + quote(options.outputPath) + ": " + error);
    if (csvStream) {
      csv.writeRow(frame.frame, frame.start, frame.pitch, frame.gain, frame.coefficients);
      if (!csv.ok()) return abandon("cannot write " + quote(options.analysisPath));
    }
    ++frames;
    if (frame.pitch != 0.0f) ++voiced;
    consumed += got[slot];
    progress.update(consumed);
    if (interrupted) {
      abandon("interrupted; nothing written");
      return kRenderExitInterrupted;
    }
  }

  if (csvStream) {
    const bool ok = std::fflush(csvStream) == 0 && csv.ok();
    const bool closed = std::fclose(csvStream) == 0;
    csvStream = nullptr;
    if (!ok || !closed) return abandon("cannot write " + quote(options.analysisPath));
  }
  if (!output.close(error)) return abandon("cannot write " + quote(options.outputPath) + ": " + error);
  if (!options.analysisPath.empty() && !csvFile.commit(error))
    return abandon("cannot write " + quote(options.analysisPath) + ": " + error);
  if (!outputFile.commit(error)) return abandon("cannot write " + quote(options.outputPath) + ": " + error);
  progress.finish();

  if (!options.quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double audioSeconds = static_cast<double>(consumed) / rate;
    std::fprintf(stderr, "vokari-render: %lld frames, %.1f%% voiced, %.1fx real time\n",
                 static_cast<long long>(frames),
                 frames > 0 ? 100.0 * static_cast<double>(voiced) / static_cast<double>(frames) : 0.0,
                 seconds > 0.0 ? audioSeconds / seconds : 0.0);
  }
  return 0;
}

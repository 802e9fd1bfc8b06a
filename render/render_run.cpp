#include "render/render_run.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/aligned_sink.h"
#include "render/block_source.h"
#include "render/named_paths.h"
#include "render/progress_bar.h"
#include "render/render_inputs.h"
#include "render/render_interrupt.h"
#include "render/render_options.h"
#include "render/render_outputs.h"
#include "render/render_session.h"
#include "state/idle_options.h"

namespace {

// The frames rendered over INPUT (the flush blocks add none) and the voiced ones.
struct FrameCount {
  std::int64_t frames = 0;
  std::int64_t voiced = 0;
};

// A failure once the bar may be drawn: its line cleared, then the message. The pending
// files are discarded as the run's objects go.
int abandon(ProgressBar& progress, const std::string& message) {
  progress.finish();
  return renderFailure(message);
}

// The render loop: blocks from `source` through the engine into `sink`, each frame over
// INPUT to `outputs`, until INPUT has ended and the aligned tail is out. Returns 0, or
// the exit status of a failure or an interruption (its line printed).
int renderBlocks(RenderSession& session, BlockSource& source, AlignedSink& sink,
                 RenderOutputs& outputs, ProgressBar& progress, FrameCount& count) {
  std::vector<float> played(static_cast<std::size_t>(session.blockSize()));
  std::string error;
  for (;;) {
    if (!source.fill(error)) return abandon(progress, error);
    if (source.drained()) {
      if (!sink.owesTail()) return 0;
      source.addFlushBlock();
    }
    int inputSamples = 0;
    const float* block = source.next(inputSamples);
    FrameAnalysis frame;
    session.renderBlock(block, played.data(), frame);
    if (!sink.write(played.data(), inputSamples, error)) return abandon(progress, error);
    if (inputSamples > 0) {
      if (!outputs.addFrame(frame, error)) return abandon(progress, error);
      ++count.frames;
      if (frame.analysedPitch != 0.0f) ++count.voiced;
    }
    progress.update(sink.consumed());
    if (renderInterrupted()) {
      abandon(progress, "interrupted; nothing written");
      return kRenderExitInterrupted;
    }
  }
}

void printSummary(const FrameCount& count, std::int64_t inputSamples, int rate,
                  std::chrono::steady_clock::time_point began) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double audioSeconds = static_cast<double>(inputSamples) / rate;
  std::fprintf(stderr, "vokari-render: %lld frames, %.1f%% voiced, %.1fx real time\n",
               static_cast<long long>(count.frames),
               count.frames > 0 ? 100.0 * static_cast<double>(count.voiced) / static_cast<double>(count.frames)
                                : 0.0,
               seconds > 0.0 ? audioSeconds / seconds : 0.0);
}

// OUTPUT's peak and what the limiter did to reach it.
void printLimiting(const PeakLimiter& limiter, double peak, std::int64_t samples) {
  char level[32];
  if (peak > 0.0) std::snprintf(level, sizeof level, "%+.2f dBFS", 20.0 * std::log10(peak));
  else std::snprintf(level, sizeof level, "-inf dBFS");
  if (!limiter.enabled()) {
    std::fprintf(stderr, "vokari-render: output peak %s, not limited\n", level);
    return;
  }
  const std::int64_t touched = limiter.touched();
  std::fprintf(stderr, "vokari-render: output peak %s, %lld samples limited (%.3f%%)\n", level,
               static_cast<long long>(touched),
               samples > 0 ? 100.0 * static_cast<double>(touched) / static_cast<double>(samples) : 0.0);
}

// The session prepared for INPUT, with its MIDI messages and carrier.
bool startSession(RenderSession& session, const RenderOptions& options, RenderInputs& inputs,
                  std::string& error) {
  if (!session.start(options, inputs.rate(), inputs.takeMidi(), error)) return false;
  std::vector<float> carrier = inputs.takeCarrier();
  if (!carrier.empty()) session.setCarrier(std::move(carrier));
  return true;
}

// Every output created and, when they want them, the speech measures started.
bool createOutputs(RenderOutputs& outputs, const RenderOptions& options, const RenderInputs& inputs,
                   std::string& error) {
  if (!outputs.create(options, inputs.rate(), error)) return false;
  if (!outputs.measuring()) return true;
  double peak = 0.0;
  return inputs.measurePeak(peak, error) && outputs.startMeasures(peak, error);
}

}  // namespace

int renderFailure(const std::string& message) {
  std::fprintf(stderr, "vokari-render: %s\n", message.c_str());
  return kRenderExitFailure;
}

void tellIdleOptions(const RenderOptions& options) {
  OptionFacts facts;
  facts.impulse = options.impulse;
  facts.instrument = options.instrument;
  facts.carrier = !options.carrierPath.empty();
  facts.voices = options.voices;
  facts.midiFile = !options.midiPath.empty();
  facts.notesCanCome = facts.midiFile;
  for (const std::string& line : idleOptionLines(facts)) std::fprintf(stderr, "vokari-render: %s\n", line.c_str());
}

int renderFile(const RenderOptions& options, bool tellIdle) {
  // Until the render loop runs, an interruption ends the run at once (an open may wait).
  interruptEndsRun();
  // Every path against every other, and every output writable, before any work.
  if (const std::string problem = checkRenderPaths(options); !problem.empty()) return renderFailure(problem);
  if (tellIdle) tellIdleOptions(options);
  std::string error;
  RenderInputs inputs;
  RenderSession session;
  if (!inputs.open(options, error)) return renderFailure(error);
  // The detector in hertz finds the periods of the input's rate.
  if (const std::string refusal = pitchFactorRefusal(options, inputs.rate()); !refusal.empty())
    return renderFailure(refusal + "; see vokari-render --help");
  if (!startSession(session, options, inputs, error)) return renderFailure(error);
  // From here on only temporary files are written until the end, and an interruption
  // removes them instead of leaving half a file behind. Declared before the sink, which
  // writes into them: the sink goes first.
  RenderOutputs outputs;
  if (!createOutputs(outputs, options, inputs, error)) return renderFailure(error);
  const int rate = inputs.rate();
  const std::int64_t total = inputs.announcedFrames();
  ProgressBar progress(stderr, total,
                       progressWanted(static_cast<double>(total) / rate, isatty(STDERR_FILENO) == 1, options.quiet));
  BlockSource source;
  if (!source.start(inputs, options, session.blockSize(), outputs.measures(), error)) return renderFailure(error);
  if (FrameAnalysisSource* ahead = source.analysisSource()) session.engine().setAnalysisSource(ahead);
  AlignedSink sink;
  if (!sink.start(outputs.sound(), outputs.soundDescriptor(), options, session.blockSize(), rate, error))
    return renderFailure(error);
  session.engine().setPlayedDcDeferred(sink.filtersDc());

  const auto began = std::chrono::steady_clock::now();
  // From here on an interruption discards the files in order, between two blocks.
  interruptSetsFlag();
  FrameCount count;
  if (const int status = renderBlocks(session, source, sink, outputs, progress, count); status != 0) return status;
  if (!sink.finish(error) || !outputs.commit(sink.consumed(), error)) return abandon(progress, error);
  progress.finish();
  inputs.reportWildSamples();
  if (!options.quiet) {
    printSummary(count, sink.consumed(), rate, began);
    printLimiting(session.engine().limiter(), outputs.sound().peak(), sink.consumed());
  }
  return 0;
}

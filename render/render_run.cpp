#include "render/render_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/analysis_ahead.h"
#include "dsp/dc_blocker.h"
#include "render/analysis_csv.h"
#include "dsp/sample_guard.h"
#include "render/midi_file_events.h"
#include "render/named_paths.h"
#include "render/render_interrupt.h"
#include "render/pending_file.h"
#include "render/pending_text_file.h"
#include "render/praat_files.h"
#include "render/progress_bar.h"
#include "render/resample.h"
#include "render/render_session.h"
#include "render/sound_file.h"
#include "render/sound_writer_thread.h"
#include "render/speech_measures.h"

namespace {

std::string quote(const std::string& path) { return "'" + path + "'"; }

// The rates the analysis is made for; beyond them its cost grows with the square of the
// rate while nothing audible is gained.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 384000;

std::string rateProblem(const std::string& what, int rate) {
  if (rate >= kLowestRate && rate <= kHighestRate) return "";
  return what + " has a sample rate of " + std::to_string(rate) + " Hz; rates from " +
         std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz are accepted";
}

// The loudness reference of the speech measures: the peak |x - mean| of the whole input,
// read once more for a regular file (nothing is kept); 0 for a pipe, a FIFO or a terminal,
// which can be read only once (the measures then take the peak of what they have seen).
bool measureInput(const RenderOptions& options, double& peak, std::string& error) {
  peak = 0.0;
  struct stat st {};
  if (stat(options.inputPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  SoundFileReader reader;
  std::string reason;
  if (!reader.open(options.inputPath, reason)) {
    error = "cannot read " + quote(options.inputPath) + ": " + reason;
    return false;
  }
  std::vector<float> chunk(65536);
  double sum = 0.0, low = 0.0, high = 0.0;
  std::int64_t count = 0;
  for (;;) {
    const int got = reader.readMono(chunk.data(), static_cast<int>(chunk.size()));
    if (reader.failed(reason)) {
      error = "error reading " + quote(options.inputPath) + ": " + reason;
      return false;
    }
    if (got <= 0) break;
    if (count == 0) low = high = chunk[0];
    for (int i = 0; i < got; ++i) {
      sum += chunk[static_cast<std::size_t>(i)];
      low = std::min(low, static_cast<double>(chunk[static_cast<std::size_t>(i)]));
      high = std::max(high, static_cast<double>(chunk[static_cast<std::size_t>(i)]));
    }
    count += got;
    if (got < static_cast<int>(chunk.size())) break;
  }
  if (count > 0) {
    const double mean = sum / static_cast<double>(count);
    peak = std::max(high - mean, mean - low);
  }
  return true;
}

}  // namespace

int renderFailure(const std::string& message) {
  std::fprintf(stderr, "vokari-render: %s\n", message.c_str());
  return kRenderExitFailure;
}

int renderFile(const RenderOptions& options) {
  // Until the render loop runs, an interruption ends the run at once (an open may wait).
  interruptEndsRun();
  // Every path against every other, and every output writable, before any work.
  if (const std::string problem = checkRenderPaths(options); !problem.empty()) return renderFailure(problem);
  std::string error;
  SoundFileReader input;
  if (!input.open(options.inputPath, error))
    return renderFailure("cannot read " + quote(options.inputPath) + ": " + error);
  const int rate = input.sampleRate();
  if (const std::string problem = rateProblem(quote(options.inputPath), rate); !problem.empty())
    return renderFailure(problem);

  std::vector<TimedMidiMessage> midi;
  if (!options.midiPath.empty()) {
    if (!loadMidiFileEvents(options.midiPath, rate, midi, error))
      return renderFailure("cannot read MIDI file " + quote(options.midiPath) + ": " + error);
  }

  // The carrier: read whole, mono, at the input's rate.
  std::vector<float> carrier;
  std::size_t carrierWild = 0;  // its samples replaced by 0 (NaN, infinite, beyond 1e3)
  if (!options.carrierPath.empty()) {
    SoundFileReader c;
    if (!c.open(options.carrierPath, error))
      return renderFailure("cannot read carrier file " + quote(options.carrierPath) + ": " + error);
    // The ratio is checked before any buffer is sized by it.
    if (const std::string problem = rateProblem("carrier file " + quote(options.carrierPath), c.sampleRate());
        !problem.empty())
      return renderFailure(problem);
    std::vector<float> all, chunk(4096);
    for (;;) {
      const int got = c.readMono(chunk.data(), 4096);
      if (c.failed(error))
        return renderFailure("error reading carrier file " + quote(options.carrierPath) + ": " + error);
      if (got <= 0) break;
      carrierWild += replaceWildSamples(chunk.data(), static_cast<std::size_t>(got));
      all.insert(all.end(), chunk.begin(), chunk.begin() + got);
    }
    if (!resampleSound(all, c.sampleRate(), rate, carrier, error))
      return renderFailure("cannot resample carrier file " + quote(options.carrierPath) + ": " + error);
    if (carrier.empty())
      return renderFailure("carrier file " + quote(options.carrierPath) + " holds no sound");
  }

  RenderSession session;
  if (!session.start(options, rate, std::move(midi), error)) return renderFailure(error);
  if (!carrier.empty()) session.setCarrier(std::move(carrier));

  // Everything is checked; from here on only temporary files are written until the end,
  // and an interruption removes them instead of leaving half a file behind.
  PendingFile outputFile;
  if (!outputFile.create(options.outputPath, error))
    return renderFailure("cannot create " + quote(options.outputPath) + ": " + error);
  SoundFileWriter output;
  if (!output.open(outputFile.descriptor(), rate, outputFormatOf(options.outputPath), error))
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
  PendingTextFile pitchTier, formantTable;
  if (!options.pitchTierPath.empty() && !pitchTier.create(options.pitchTierPath, error))
    return renderFailure(error);
  if (!options.formantTablePath.empty() && !formantTable.create(options.formantTablePath, error))
    return renderFailure(error);

  // Time, pitch and formants, measured as the input is read (in the same pass): the
  // PitchTier and the table take every instant, the CSV reads them at its frames' centres.
  const bool measuring = csvStream || pitchTier.stream() || formantTable.stream();
  SpeechMeasureStream measures;
  MeasureReader measureReader(options.speech.timeStep);
  PitchTierWriter tierWriter;
  bool tableOk = true;
  double inputEnd = 1e300;  // s; known once the input has ended
  double lastCentre = 0.0;  // of the CSV's last row
  if (measuring) {
    double peak = 0.0;
    const int measureWorkers = options.jobs > 1 ? options.jobs - 1 : 0;
    if (!measureInput(options, peak, error) || !measures.start(rate, options.speech, peak, measureWorkers, error)) {
      if (csvStream) std::fclose(csvStream);
      return renderFailure(error);
    }
    if (pitchTier.stream() && !tierWriter.begin(pitchTier.stream())) {
      if (csvStream) std::fclose(csvStream);
      return renderFailure("cannot make a scratch file for " + quote(options.pitchTierPath));
    }
    if (formantTable.stream()) tableOk = writeFormantTableHeader(formantTable.stream());
  }
  auto takeMeasures = [&](bool ended) {
    for (SpeechMeasure m; measures.pop(m);) {
      if (m.time <= inputEnd) {
        if (pitchTier.stream()) tierWriter.add(m);
        if (formantTable.stream()) tableOk = writeFormantTableRow(formantTable.stream(), m) && tableOk;
      }
      if (csvStream) measureReader.add(m);
    }
    if (csvStream) csv.writeReady(measureReader, ended);
  };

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
  if (workers > 0) session.engine().setAnalysisSource(&ahead);
  // With workers, the output is written on a thread of its own too, which also runs the
  // played samples' DC blocker, so that this thread only synthesises (and the file
  // reaches the disk while the render goes on).
  DcBlocker playedDc;
  playedDc.setSampleRate(static_cast<double>(rate));
  SoundWriterThread writer;
  if (workers > 0 && !writer.start(output, outputFile.descriptor(), block, 256, &playedDc))
    return renderFailure("cannot start the output thread");
  session.engine().setPlayedDcDeferred(writer.running());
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
  // The input is read kChunkBlocks blocks at a time (one system call for many blocks);
  // the blocks handed out are the ones reading block by block gives, the last one short.
  constexpr int kChunkBlocks = 16;
  std::vector<float> chunk(static_cast<std::size_t>(kChunkBlocks) * static_cast<std::size_t>(block));
  int chunkHave = 0, chunkAt = 0;
  std::size_t inputWild = 0;  // samples replaced by 0 (NaN, infinite, beyond 1e3)
  bool chunkLast = false;  // the chunk in hand ends the input
  auto readBlock = [&](float* b) {
    if (chunkAt == chunkHave) {
      if (chunkLast) return 0;
      chunkHave = std::max(0, input.readMono(chunk.data(), static_cast<int>(chunk.size())));
      inputWild += replaceWildSamples(chunk.data(), static_cast<std::size_t>(chunkHave));
      chunkAt = 0;
      chunkLast = chunkHave < static_cast<int>(chunk.size());
      if (measuring) measures.push(chunk.data(), chunkHave);
    }
    const int n = std::min(block, chunkHave - chunkAt);
    std::memcpy(b, chunk.data() + chunkAt, sizeof(float) * static_cast<std::size_t>(n));
    chunkAt += n;
    return n;
  };
  // Reads the next block into the ring (the last one zero-padded) and hands its frame to
  // the workers. False on a read error.
  // With `flush`, the block is all zeros and reads nothing (the tail of an aligned output).
  auto readNext = [&](bool flush) {
    const std::size_t slot = static_cast<std::size_t>(readBlocks) % ring;
    float* b = blocks[slot].data();
    const int n = flush ? 0 : readBlock(b);
    if (!flush && input.failed(error)) return false;
    if (n <= 0 && !flush) {
      inputEnded = true;
      return true;
    }
    for (int i = std::max(n, 0); i < block; ++i) b[i] = 0.0f;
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

  // Aligned output (the default): the frame cycle's delay of one block (direct) or two
  // (overlap-add) is cut from the front, and zero blocks flush the tail, so OUTPUT has
  // INPUT's length and lines up with it. --live-timing writes every played block.
  const std::int64_t delay = options.liveTiming ? 0 : (options.direct ? 1 : 2) * static_cast<std::int64_t>(block);
  std::int64_t written = 0;
  std::int64_t played0 = 0;  // index in the played stream of this block's first sample
  // From here on an interruption discards the files in order, between two blocks.
  interruptSetsFlag();
  for (;;) {
    while (!inputEnded && readBlocks - renderedBlocks < static_cast<std::int64_t>(ring))
      if (!readNext(false)) return abandon("error reading " + quote(options.inputPath) + ": " + error);
    if (renderedBlocks == readBlocks) {
      if (options.liveTiming || written >= consumed) break;
      readNext(true);  // a block of zeros flushes the tail
    }
    const std::size_t slot = static_cast<std::size_t>(renderedBlocks) % ring;
    ++renderedBlocks;
    const int gotHere = got[slot];
    FrameAnalysis frame;
    session.renderBlock(blocks[slot].data(), played.data(), frame);
    consumed += gotHere;
    std::int64_t from = 0, to = block;
    if (!options.liveTiming) {
      from = std::clamp<std::int64_t>(delay - played0, 0, block);
      to = std::clamp<std::int64_t>(consumed + delay - played0, from, block);
    }
    // The first played block answers no frame: it passes the DC blocker by, as in the
    // frame cycle.
    if (writer.running() ? !writer.write(played.data(), block, static_cast<int>(from),
                                         static_cast<int>(to), renderedBlocks > 1, error)
                         : to > from && !output.write(played.data() + from,
                                                      static_cast<int>(to - from), error))
      return abandon("cannot write " + quote(options.outputPath) + ": " + error);
    written += to - from;
    played0 += block;
    if (gotHere > 0) {
      // The frames over the input; the flush adds none.
      if (csvStream) {
        lastCentre = frameCentreTime(frame.start, options.frameSize(), rate);
        csv.queueRow(frame.frame, frame.start, frame.pitch, frame.gain, frame.coefficients, lastCentre);
      }
      if (measuring) takeMeasures(false);
      if (csvStream && !csv.ok()) return abandon("cannot write " + quote(options.analysisPath));
      ++frames;
      if (frame.analysedPitch != 0.0f) ++voiced;
    }
    progress.update(consumed);
    if (renderInterrupted()) {
      abandon("interrupted; nothing written");
      return kRenderExitInterrupted;
    }
  }

  if (writer.running() && !writer.finish(error))
    return abandon("cannot write " + quote(options.outputPath) + ": " + error);
  const double inputSeconds = static_cast<double>(consumed) / rate;
  if (measuring) {
    inputEnd = inputSeconds;
    measures.finish(lastCentre);
    takeMeasures(true);
  }
  if (csvStream) {
    const bool ok = std::fflush(csvStream) == 0 && csv.ok();
    const bool closed = std::fclose(csvStream) == 0;
    csvStream = nullptr;
    if (!ok || !closed) return abandon("cannot write " + quote(options.analysisPath));
  }
  if (pitchTier.stream() && !pitchTier.seal(tierWriter.finish(inputSeconds), error)) return abandon(error);
  if (formantTable.stream() && !formantTable.seal(tableOk, error)) return abandon(error);
  if (!output.close(error)) return abandon("cannot write " + quote(options.outputPath) + ": " + error);
  // Every file is whole: only now do they all take their names.
  if (!options.analysisPath.empty() && !csvFile.commit(error))
    return abandon("cannot write " + quote(options.analysisPath) + ": " + error);
  if (!options.pitchTierPath.empty() && !pitchTier.commit(error)) return abandon(error);
  if (!options.formantTablePath.empty() && !formantTable.commit(error)) return abandon(error);
  if (!outputFile.commit(error)) return abandon("cannot write " + quote(options.outputPath) + ": " + error);
  progress.finish();
  if (inputWild > 0)
    std::fprintf(stderr, "vokari-render: %s: %zu samples that were not finite or beyond +-1000 were played as 0\n",
                 quote(options.inputPath).c_str(), inputWild);
  if (carrierWild > 0)
    std::fprintf(stderr, "vokari-render: carrier file %s: %zu samples that were not finite or beyond +-1000 were played as 0\n",
                 quote(options.carrierPath).c_str(), carrierWild);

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

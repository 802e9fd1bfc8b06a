// The frame cycle as an object on the audio clock: each block that comes in is assembled
// into a frame (with overlap-add the previous block and this one, in direct mode the block
// alone), read by the MIDI keyboard, analysed, resynthesised and cross-faded; what it
// makes is played on the next block, so a block is always answered one block later.
// Each frame is published to the snapshot ring for the picture.
//
// Threads: prepare() and reset() on a thread that no process() call overlaps (set-up, or
// the stream supervisor with the stream's callback held off); process() on the audio
// thread (or a driver playing its role). process() allocates nothing, locks nothing,
// prints nothing and never waits. Parameters come in through parameters() from any
// thread; several engines may live in one process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/dc_blocker.h"
#include "dsp/level_match.h"
#include "dsp/peak_limiter.h"
#include "engine/engine_parameters.h"
#include "engine/frame_snapshots.h"
#include "engine/playing_parameters.h"
#include "midi/midi_note_state.h"
#include "state/limits.h"
#include "state/window_option.h"

class InstrumentAnalysis;
class Lpc;
class LivePitchTracker;
class VoiceSynthesizer;
struct WindowedPeriods;
class SynthCarrier;
class NoteTracks;
class FormantShifter;
class SibilanceBand;

enum class FrameMode { OverlapAdd, Direct };

// Whether blocks of `block` samples can run in `mode`: within blockSizeRange.
bool blockSizeFits(unsigned block, FrameMode mode);
// The line that says they cannot: "vokari: the audio device grants blocks of N samples;
// overlap-add mode needs blocks of A to B samples" (direct mode likewise).
std::string blockSizeRefusal(unsigned block, FrameMode mode);

// Set-up choices that hold for a whole run.
struct EngineConfig {
  // The accurate tracker's pitch replaces the analysis' own for the synthesis
  // (--pitch-tracker), with this voicing threshold.
  bool trackerDrivesSynthesis = false;
  float voicingThreshold = 0.45f;
  double pitchFloorHz = 75.0;     // its range (--pitch-floor, --pitch-ceiling)
  double pitchCeilingHz = 600.0;
  // Seconds of frames the snapshot ring keeps (0 or less: no ring, nothing published).
  double snapshotSeconds = 10.0;
  // The analysis window apart from the period (--window): 0 for the frames of one or two
  // blocks; otherwise each block (a period of 16 samples up to the window) is answered in
  // the call that brings it, from the predictor of the newest `windowSamples` input
  // samples, or of `windowSeconds` (> 0: it wins) at the prepared rate.
  int windowSamples = 0;
  double windowSeconds = 0.0;
  // The window in samples at `sampleRate`: 0 without one.
  int windowAt(unsigned sampleRate) const;
  // The peak limiter on what is played (--no-limit: off, and only the peak is measured).
  bool limit = true;
};

// The shortest block a window takes (its bounds: state/window_option.h).
constexpr int kMinWindowBlock = 16;

// A source of frame analyses made elsewhere (ahead of time, on other threads). The engine
// offers it each frame as Lpc::analyze would get it (after any pre-emphasis): the source
// writes `order` coefficients, gain, pitch and `n` residue values and returns true, or
// returns false and the engine analyses the frame itself. It must give exactly the
// numbers Lpc::analyze would. Called inside process(); must not allocate.
class FrameAnalysisSource {
 public:
  virtual ~FrameAnalysisSource() = default;
  virtual bool analyse(const float* frame, int n, int order, float* coefficients, float& gain,
                       float& pitch, float* residue) = 0;
};

// What the last frame of process() found.
struct FrameResult {
  std::int64_t number = -1;     // frames from 0 since prepare
  float pitch = 0.0f;           // the synthesis' period before the pitch factor, 0 unpitched
  float analysedPitch = 0.0f;   // the analysis' own, the keyboard aside
  float gain = 0.0f;            // the gain synthesised with (as analysed, or as MIDI scaled it)
  float trackedF0 = 0.0f;       // the accurate tracker's pitch (Hz) when it drives the sound
  const float* coefficients = nullptr;  // the predictor's `order` values, until the next frame
  int order = 0;
};

class FrameEngine {
 public:
  FrameEngine();
  ~FrameEngine();
  FrameEngine(const FrameEngine&) = delete;
  FrameEngine& operator=(const FrameEngine&) = delete;

  // Readies the engine for blocks of `block` samples at `sampleRate` (> 0): a frame of
  // two blocks with overlap-add, one in direct mode; the block must lie within
  // blockSizeRange(mode == OverlapAdd), or false with `error` set to the line that says so
  // ("vokari: the audio device grants blocks of ..."), nothing changed. With a window
  // (config.windowAt(sampleRate) > 0, kMinWindow ... kMaxWindow) the mode is set aside:
  // blocks of kMinWindowBlock up to the window (and kMaxFrameSize) are answered at once. Everything
  // process() needs is allocated here, the predictor for the highest order, so no order,
  // excitation or key ever allocates later. Then reset().
  bool prepare(unsigned sampleRate, unsigned block, FrameMode mode, const EngineConfig& config,
               std::string& error);

  // Back to silence: the frame's history, the cross-fade, the synthesis' filters and
  // phases, the level matcher, the DC blocker, the keyboard's notes; frame numbers and the
  // snapshot ring start again.
  void reset();

  // One block: `input` holds `frames` captured samples, `carrier` as many of the second
  // input (null: none), and `output` receives the block to play (may not alias input).
  // A count other than the prepared block plays silence and is kept for refusedBlockSize().
  // The played block passes the peak limiter last, which looks ahead into the block made
  // for the next call (so it adds no delay); it follows the DC blocker unless that is
  // deferred to the caller. Allocates nothing.
  void process(const float* input, const float* carrier, float* output, int frames);

  EngineParameters& parameters() { return parameters_; }
  // The player's settings: the built-in synth (which then takes the carrier's place and
  // reads the keyboard), the formant shift, sibilance and gate. Any thread.
  PlayingParameters& playing() { return playing_; }
  // A keyboard message heard at sample `offset` (0 ... block - 1, in time order) of the
  // next process() call, by the built-in synth or the instrument's and classic voices
  // (the window's periods play the notes as they are at the period's end), for drivers
  // that know when it was played.
  // False when too many wait: it is then heard at the block's start. Processing thread.
  bool scheduleMidi(int offset, MidiMessage message);
  const FrameSnapshots& snapshots() const { return snapshots_; }

  // Analyses made elsewhere (null: none). Between blocks, on the processing thread.
  void setAnalysisSource(FrameAnalysisSource* source) { analysisSource_ = source; }

  // Whether the caller runs the played samples' DC blocker itself (default: no).
  // vokari-render's output thread does, from the block that answers the first frame on:
  // the same numbers in the same order. Only for drivers that take every block in order.
  // Between blocks, on the processing thread.
  void setPlayedDcDeferred(bool deferred) { playedDcDeferred_ = deferred; }

  const FrameResult& lastFrame() const { return last_; }
  // The limiter on the played blocks: their peak and the samples it turned down since
  // prepare or reset. On the processing thread, between blocks.
  const PeakLimiter& limiter() const { return limiter_; }
  unsigned sampleRate() const { return sampleRate_; }
  int blockSize() const { return block_; }
  int frameSize() const { return frameSize_; }
  FrameMode mode() const { return mode_; }
  // The window in samples, 0 without one (frames of one or two blocks).
  int window() const { return window_; }
  bool prepared() const { return block_ > 0; }
  // Frames analysed since prepare; any thread.
  std::int64_t framesDone() const { return framesDone_.load(std::memory_order_acquire); }
  // The last frame count process() answered with silence because it was not the prepared
  // block (the server changed its period), 0 when none since prepare. Any thread.
  unsigned refusedBlockSize() const { return refused_.load(std::memory_order_relaxed); }

 private:
  void runFrame(const float* input, const float* carrier, const EngineSettings& s);
  // The window's path (engine/frame_engine_period.cpp): its set-up, its reset, and one
  // period analysed, synthesised and written to `output`.
  void prepareWindow(int window);
  void resetWindow();
  void carrierPeriod(const float* carrier, float* out);
  void runPeriod(const float* input, const float* carrier, float* output, const EngineSettings& s);
  double synthesizeVoices(const EngineSettings& s, float analysedGain, float pitch,
                          float analysedPitch, double inputRms, int n);
  double whitenCarrier(int n);
  void analyseFrame(const EngineSettings& s, int n, int order, float& gain, float& pitch);
  bool consonantsKept(const EngineSettings& s) const;

  // The built-in synth's block into carrierBlock_, from the keyboard; its loudness over
  // the frame into carrierLevel_.
  void playSynth(const EngineSettings& s);
  // The keyboard's notes over this block into tracks_, for the instrument's and the
  // classic voices: the port's messages from the block's start, scheduled ones at their
  // own samples, the playing options (priority, channel, wheel, attack, release, glide).
  void followNotes(const EngineSettings& s);
  // The playing options to the note player; hearKeyboard() the port's messages too.
  void configureNotes(const EngineSettings& s);
  void hearKeyboard(const EngineSettings& s);

  EngineParameters parameters_;
  PlayingParameters playing_;
  PlayingSettings play_;  // as this block reads them
  std::unique_ptr<SynthCarrier> synth_;  // also the note player of the keyboard's voices
  std::unique_ptr<NoteTracks> tracks_;
  bool followed_ = false;  // tracks_ hold the last block's notes
  NotePlayer blockStart_;  // the note player as the last block found it
  float noiseLevels_[kMaxFrameSize] = {};
  std::unique_ptr<FormantShifter> formantShifter_;
  std::unique_ptr<SibilanceBand> sibilance_;
  float rawFrame_[kMaxFrameSize] = {};  // the frame before any emphasis, for the sibilance
  float analysedCoefficients_[kMaxCoefficients] = {};  // the voice's, while the shift moves them
  double synthBlockLevel_ = 0.0;  // the loudness of the synth's previous block
  double carrierLevel_ = 1.0;     // the carrier's level against the voice's: 1 for a second input
  FrameSnapshots snapshots_;
  EngineConfig config_;
  FrameMode mode_ = FrameMode::OverlapAdd;
  unsigned sampleRate_ = 0;
  int block_ = 0;
  int frameSize_ = 0;
  FrameAnalysisSource* analysisSource_ = nullptr;
  int window_ = 0;
  std::unique_ptr<WindowedPeriods> windowed_;
  bool playedDcDeferred_ = false;

  std::unique_ptr<Lpc> lpc_;
  std::unique_ptr<Lpc> carrierLpc_;
  std::unique_ptr<VoiceSynthesizer> voiceSynth_;
  std::unique_ptr<LivePitchTracker> tracker_;
  std::unique_ptr<InstrumentAnalysis> instrumentAnalysis_;
  DcBlocker playedDc_;
  LevelMatcher playedLevel_;
  PeakLimiter limiter_;
  MidiNoteState notes_;
  FrameResult last_;
  std::int64_t frames_ = 0;
  std::atomic<std::int64_t> framesDone_{0};
  std::atomic<unsigned> refused_{0};

  float frame_[kMaxFrameSize] = {};
  float residue_[kMaxFrameSize] = {};
  float coefficients_[kMaxCoefficients] = {};
  float hannWindow_[kMaxFrameSize] = {};
  float overlapTail_[kMaxFrameSize] = {};
  // The last frame's synthesis: its first block is what the next call plays.
  float outputFrame_[kMaxFrameSize] = {};
  float carrierBlock_[kMaxFrameSize] = {};
  float carrierFrame_[kMaxFrameSize] = {};
  static constexpr int kCarrierOrder = 12;
  float carrierCoefficients_[kCarrierOrder] = {};
  float carrierBefore_ = 0.0f;  // the sample before the carrier's frame
  float carrierResidue_[kMaxFrameSize] = {};
};

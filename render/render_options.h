// The command line of vokari-render: GNU long options, INPUT and OUTPUT.
#pragma once

#include <string>
#include <vector>

#include "dsp/speech_settings.h"
#include "engine/playing_parameters.h"
#include "state/limits.h"
#include "state/window_option.h"

// Bounds shared with the live program: the orders its keys allow; the block sizes come
// from blockSizeRange (state/limits.h).
constexpr int kMinRenderOrder = 1;
constexpr int kMaxRenderOrder = kMaxLpcOrder;
constexpr int kDefaultOlaBlock = 1024;
constexpr int kDefaultDirectBlock = 2048;
constexpr int kDefaultWindowBlock = 128;
constexpr int kMinWindowBlockSize = 16;  // as the engine's kMinWindowBlock

struct RenderOptions {
  int order = 30;
  float pitchFactor = 1.0f;
  std::string pitchText = "1";  // --pitch-factor's value as given, for its refusal
  bool impulse = false;
  bool emphasis = false;
  bool direct = false;
  int block = 0;              // 0 until parsed; then the given or the mode's default
  std::string midiPath;       // empty: no MIDI file
  std::string analysisPath;   // empty: no CSV
  std::string pitchTierPath;  // empty: no PitchTier
  std::string formantTablePath;  // empty: no formant table
  // The speech measures: --time-step, --max-formant, --formants, --pitch-floor,
  // --pitch-ceiling, --voicing (the accurate tracker's threshold).
  SpeechSettings speech;
  bool skipExisting = false;  // --skip-existing: a batch leaves the outputs already there
  bool quiet = false;
  std::string inputPath;
  std::string outputPath;
  // The instrument (state/instrument_options.h): the classic behaviour by default.
  bool instrument = false;    // --excitation=instrument
  int voices = 1;             // --voices=N, 1 ... 16
  float gainDb = 0.0f;        // --gain=DB
  bool matchLevel = false;    // --match-level
  bool noLimit = false;       // --no-limit: the played output's peak limiter off
  int consonants = -1;        // --consonants=on|off: 1, 0; -1 with the instrument only
  bool liveTiming = false;    // --live-timing: exactly what vokari plays, delay included
  WindowLength window;        // --window=N|Tms: each block answered at once from this window
  std::string carrierPath;    // --carrier=FILE: empty for none
  PlayingSettings playing;    // --synth, --bend-range, --formant-shift ... (engine/playing_options.h)
  int jobs = 0;                     // 0 until parsed; then --jobs or availableCores()
  std::string outDir;               // not empty: a batch, every positional is an INPUT
  std::string analysisDir;          // with outDir: one CSV per INPUT there
  std::vector<std::string> inputs;  // a batch's INPUTs, in the order given

  int frameSize() const { return direct ? block : 2 * block; }
};

enum class RenderCommand { Render, Help, Version, Error };

// The pitch factors that keep some of the detector's periods (whole lags from
// frameSize * 0.02 to frameSize / 4) within that range once divided: lowest / highest
// ... highest / lowest.
struct PitchFactorRange {
  int shortestPeriod, longestPeriod;
  double lowest, highest;
};
PitchFactorRange pitchFactorRange(int frameSize);
// The same for the instrument analysis' lags (dsp/instrument_analysis.h), set in hertz:
// those of frames of `frameSize` samples at `sampleRate` Hz (> 0).
PitchFactorRange hertzPitchFactorRange(int frameSize, int sampleRate);

// Whether `options`' excitation finds the pitch in hertz, with the instrument analysis (the
// instrument, a carrier or the synth, without a formant shift), rather than with the
// classic detector's lags of the frame.
bool pitchSearchedInHertz(const RenderOptions& options);

// "" when `options`' pitch factor keeps some of the periods the detector in use finds
// within its range (any factor with a window), else the refusal in one line (no prefix).
// `sampleRate` is the input's, read only when the pitch is searched in hertz.
std::string pitchFactorRefusal(const RenderOptions& options, int sampleRate);

// Reads argv[1 .. argc-1]. Render: `options` is complete and every value in range.
// Error: `error` holds one line (no prefix, no newline) saying which argument and why.
// Help / Version: the first of them wins; nothing else is checked.
RenderCommand parseRenderOptions(int argc, char* const* argv, RenderOptions& options,
                                 std::string& error);

// The processor cores this process may run on (at least 1): the default of --jobs.
int availableCores();

// The usage line and the option list, as --help prints them (ends with a newline).
std::string renderHelpText();

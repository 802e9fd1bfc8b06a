// An accurate pitch tracker beside the frame analysis' own detector: the normalised
// autocorrelation of a Hann-windowed stretch divided by the window's own autocorrelation,
// its peaks refined to a fraction of a sample by sinc interpolation, a few candidates a
// frame (with an unvoiced one whose strength rises in quiet frames), and the best path
// through the candidates of successive frames, which costs octave jumps and voicing
// changes. The defaults are those of the common speech-tool analysis.
#pragma once

#include <vector>

struct PitchSettings {
  double floorHz = 75.0;            // lowest pitch; the window holds three of its periods
  double ceilingHz = 600.0;         // highest pitch
  double voicingThreshold = 0.45;   // autocorrelation a voiced frame must reach (0 ... 1)
  double silenceThreshold = 0.03;   // frames quieter than this share of the peak lean unvoiced
  double octaveCost = 0.01;         // favours higher candidates, per octave
  double octaveJumpCost = 0.35;     // per octave between successive frames (at 10 ms)
  double voicedUnvoicedCost = 0.14; // per change of voicing (at 10 ms)
  int maxCandidates = 15;           // per frame, the unvoiced one included
  double periodsPerWindow = 3.0;
};

// One candidate of a frame: frequency in Hz (0 for unvoiced) and its strength.
struct PitchCandidate {
  double frequency = 0.0;
  double strength = 0.0;
};

// The candidates of one frame.
class PitchFrameAnalysis {
 public:
  // Readies frames at `sampleRate` (> 0). False for settings it cannot use (floor not
  // below ceiling, thresholds outside 0 ... 1, fewer than 2 candidates, a window shorter
  // than a few samples). Allocates.
  bool configure(double sampleRate, const PitchSettings& settings);

  // Samples one frame reads: periodsPerWindow periods of the floor.
  int windowLength() const { return windowLength_; }

  // Candidates of samples[0 .. windowLength()-1] into out (room for maxCandidates):
  // out[0] unvoiced, then the voiced ones. `peak`: the largest |sample| of the whole
  // signal (or of the recent past), against which the frame's loudness counts. Returns the
  // count (>= 1). Allocates nothing.
  int analyse(const float* samples, double peak, PitchCandidate* out);

  const PitchSettings& settings() const { return settings_; }
  double sampleRate() const { return rate_; }

 private:
  double interpolated(double lag) const;
  double refinePeak(int lag, double& strength) const;

  PitchSettings settings_;
  double rate_ = 0.0;
  int windowLength_ = 0;
  int minLag_ = 0;
  int maxLag_ = 0;
  int lastLag_ = 0;  // highest lag computed (peaks plus the interpolation's reach)
  std::vector<double> window_;
  std::vector<double> windowCorrelation_;
  std::vector<double> frame_;
  std::vector<double> correlation_;
};

// Strength of a candidate on the path: the voiced ones lose octaveCost per octave below the
// ceiling. Transition cost between candidates of successive frames, time-step corrected.
double pathStrength(const PitchCandidate& c, const PitchSettings& s);
double transitionCost(const PitchCandidate& from, const PitchCandidate& to, const PitchSettings& s,
                      double timeStep);

// The pitch of a whole signal: frames centred at firstTime + i * timeStep seconds (time t
// is sample index t * sampleRate - 0.5), i < frameCount, decided by the best path over all
// of them. f0[i]: Hz, 0 for unvoiced. Allocates (once per call). False for settings it
// cannot use.
bool trackPitch(const float* signal, long length, double sampleRate, const PitchSettings& settings,
                double firstTime, double timeStep, int frameCount, double* f0);

// The pitch frame by frame as the frames come (the live view): each frame's decision is
// the end of the best path through the frames so far; the loudness reference is the peak of
// the recent past (falling by half over 10 s, never below peakFloor).
class LivePitchTracker {
 public:
  // timeStep: seconds between frames. Allocates. False for settings it cannot use.
  bool configure(double sampleRate, const PitchSettings& settings, double timeStep,
                 double peakFloor = 1e-3);
  int windowLength() const { return frames_.windowLength(); }
  // The frame samples[0 .. windowLength()-1]: its pitch in Hz, 0 for unvoiced. Allocates
  // nothing.
  double next(const float* samples);
  // Starts a new path (after a pause in the input).
  void reset();

 private:
  PitchFrameAnalysis frames_;
  double timeStep_ = 0.01;
  double peakFloor_ = 1e-3;
  double peak_ = 0.0;
  double decay_ = 1.0;
  int count_ = 0;
  std::vector<PitchCandidate> previous_, current_;
  std::vector<double> previousScore_, currentScore_;
};

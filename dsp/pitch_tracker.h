// An accurate pitch tracker beside the frame analysis' own detector: the normalised
// autocorrelation of a Hann-windowed stretch (through a real FFT) divided by the window's
// own autocorrelation, its peaks refined to a fraction of a sample by sinc interpolation
// (sines and cosines from tables), a few candidates a frame (with an unvoiced one whose
// strength rises in quiet frames), and the best path through the candidates of successive
// frames, which costs octave jumps and voicing changes. Frames quieter than the silence
// threshold are silent outright: no candidate but the unvoiced one. The defaults are
// those of the common speech-tool analysis.
#pragma once

#include <vector>

struct PitchSettings {
  double floorHz = 75.0;            // lowest pitch; the window holds three of its periods
  double ceilingHz = 600.0;         // highest pitch
  double voicingThreshold = 0.45;   // autocorrelation a voiced frame must reach (0 ... 1)
  double silenceThreshold = 0.03;   // frames quieter than this share of the peak are silent
  double absoluteFloor = 1.0 / 8192; // frames whose peak is below this level are silent too
                                     // (about 4 LSB at 16 bits: dither alone)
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
  // signal (or of the recent past), against which the frame's loudness counts. A frame
  // whose peak (about its centre) is below silenceThreshold * peak or absoluteFloor gets
  // only the unvoiced candidate. Returns the count (>= 1). Allocates nothing; one object
  // per thread.
  int analyse(const float* samples, double peak, PitchCandidate* out);

  const PitchSettings& settings() const { return settings_; }
  double sampleRate() const { return rate_; }

 private:
  double interpolated(double lag) const;
  void transform(bool inverse);
  void autocorrelate();
  double refinePeak(int lag, double& strength) const;

  PitchSettings settings_;
  double rate_ = 0.0;
  int windowLength_ = 0;
  int minLag_ = 0;
  int maxLag_ = 0;
  int lastLag_ = 0;  // highest lag computed (peaks plus the interpolation's reach)
  std::vector<double> window_;
  std::vector<double> windowCorrelation_;
  std::vector<double> correlation_;
  // The FFT's size (a power of two, at least the window plus the highest lag, so the
  // circular correlation equals the linear one), its work space and tables.
  int fftSize_ = 0;
  std::vector<double> fft_;
  std::vector<double> twiddle_;   // cos, sin of 2 pi k / fftSize_, k < fftSize_ / 2
  std::vector<int> reversed_;     // bit reversal of the half-size complex transform
  // Taper of the sinc interpolation at whole offsets j = -depth ... depth: cos and sin of
  // pi j / (depth + 0.5).
  std::vector<double> taperCos_, taperSin_;
};

// The best path through the candidates of successive frames, decided as soon as it is
// sure: once the best paths to every candidate of the newest frame share their past, that
// past is final (the whole signal's best path goes through it). The result equals the
// best path over all frames at once; when the paths stay apart longer than `maxDelay`
// frames, the oldest frame is decided by the best candidate of the newest one.
class PitchPath {
 public:
  // Allocates (set-up only). False for settings it cannot use.
  bool configure(const PitchSettings& settings, double timeStep, int maxDelay = 2000);
  // Adds a frame's candidates (count 1 ... maxCandidates, out[0] unvoiced as
  // PitchFrameAnalysis leaves them). Allocates nothing.
  void push(const PitchCandidate* candidates, int count);
  // No more frames: every frame is decided.
  void finish();
  // The next decided frame's pitch (Hz, 0 unvoiced), oldest first; false when none waits.
  bool pop(double& f0);
  // Frames pushed and not yet popped.
  int pending() const { return static_cast<int>(pushed_ - popped_); }
  void reset();

 private:
  void decideThrough(long frame, int candidate);
  int bestOfNewest() const;
  PitchSettings settings_;
  double timeStep_ = 0.01;
  int cap_ = 0;
  int ring_ = 0;  // frames held: maxDelay + 1
  long pushed_ = 0, decided_ = 0, popped_ = 0;
  std::vector<PitchCandidate> candidates_;  // ring_ * cap_
  std::vector<int> counts_, back_;
  std::vector<double> decidedF0_;
  std::vector<double> score_, newScore_;
  std::vector<char> live_, nextLive_;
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

// The loudness reference of a whole signal: the largest |x - mean|. 0 for none.
double signalPeak(const float* signal, long length);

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

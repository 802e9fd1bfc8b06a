// The frame engine's window mode: each period (the block) is analysed with the newest
// window of input and answered in the same call. The predictor moves from the last
// period's reflection coefficients to this one's across the period, and the excitation's
// level and phase run on, so period boundaries are inaudible.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dsp/emphasis.h"
#include "dsp/formant_shift.h"
#include "dsp/pitch_tracker.h"
#include "dsp/sibilance.h"
#include "engine/frame_engine.h"
#include "engine/synth_carrier.h"
#include "engine/windowed_periods.h"
#include "midi/midi_pitch.h"

namespace {

constexpr float kEmphasis = 0.5f;
// A voicing decision must hold this long before it is taken: no flicker at the period rate.
constexpr double kVoicingHoldSeconds = 0.012;
// The level follows the RMS of this much of the newest input: two periods of a low voice,
// short enough that an onset sounds within its own period.
constexpr double kLevelSeconds = 0.010;
// A pulse train is not white: through the predictor it comes out louder or softer than
// noise would. What it plays is measured each period and corrected, smoothly (this time
// constant) and within bounds, so the voice keeps the input's level.
constexpr double kVoiceLevelSeconds = 0.015;
constexpr double kVoiceLevelLow = 0.02, kVoiceLevelHigh = 4.0;

// The reflection coefficients of a predictor (x[t] ~ sum c[m] x[t-1-m], order <=
// kLatticeMaxOrder) by the step-down recursion, in double. False when a stage reaches the
// unit circle: the predictor is not stable and the caller keeps what it had.
bool reflectionOf(const float* c, int order, double* reflection) {
  double a[kLatticeMaxOrder + 1] = {};
  double previous[kLatticeMaxOrder + 1] = {};
  for (int i = 1; i <= order; ++i) a[i] = c[i - 1];
  for (int m = order; m >= 1; --m) {
    const double k = a[m];
    if (!(std::fabs(k) < 1.0)) return false;
    reflection[m - 1] = k;
    const double scale = 1.0 / (1.0 - k * k);
    std::copy(a, a + m + 1, previous);
    for (int i = 1; i < m; ++i) a[i] = (previous[i] + k * previous[m - i]) * scale;
  }
  return true;
}

// The keyboard's notes for this period into `notes` (kMaxVoices), their count, and the
// newest one's period: each voice of the player that sounds at the period's end (one key
// once: the louder of two voices on it), at its level, its period in samples divided by
// the pitch factor (the instrument's exact, the classic pulses' from the note table's
// whole-sample period of its key), glide and wheel included.
int keyboardNotes(const NotePlayer& player, const EngineSettings& s, double rate, WindowNote* notes,
                  double& newestPeriod) {
  const double factor = static_cast<double>(s.pitchFactor);
  int count = 0;
  newestPeriod = 0.0;
  std::uint64_t newest = 0;
  for (int i = 0; i < kMaxVoices; ++i) {
    const PlayerVoice& v = player.voice(i);
    if (!v.active || !(v.level > 0.0)) continue;
    const unsigned key = static_cast<unsigned>(v.key) & 0x7F;
    double period;
    if (s.instrument) {
      period = rate / (440.0 * std::exp2((v.semitones - 69.0) / 12.0));
    } else {
      const double base = std::trunc(static_cast<double>(static_cast<float>(rate)) /
                                     static_cast<double>(noteFrequencies[key]));
      period = base * std::exp2(-(v.semitones - v.key) / 12.0);
    }
    period /= factor;
    int same = -1;
    for (int j = 0; j < count && same < 0; ++j)
      if (notes[j].note == key) same = j;
    if (same >= 0) {
      if (v.level > notes[same].level) notes[same] = {key, period, v.level};
    } else {
      notes[count++] = {key, period, v.level};
    }
    if (v.age >= newest) {
      newest = v.age;
      newestPeriod = period;
    }
  }
  return count;
}

}  // namespace

void FrameEngine::prepareWindow(int window) {
  if (!windowed_) windowed_ = std::make_unique<WindowedPeriods>();
  WindowedPeriods& w = *windowed_;
  const double rate = static_cast<double>(sampleRate_);
  frameSize_ = std::min(window, kMaxFrameSize);
  w.hold = std::max(1, static_cast<int>(std::ceil(kVoicingHoldSeconds * rate / block_)));
  w.analysis.configure(window, rate, config_.pitchFloorHz, config_.pitchCeilingHz, config_.voicingThreshold,
                       w.hold);
  w.history.assign(static_cast<std::size_t>(window), 0.0f);
  w.carrierHistory.assign(static_cast<std::size_t>(window), 0.0f);
  w.carrierAnalysis.configure(window, rate, config_.pitchFloorHz, config_.pitchCeilingHz, config_.voicingThreshold, 1);
  w.analysed.assign(static_cast<std::size_t>(window), 0.0f);
  if (!formantShifter_) formantShifter_ = std::make_unique<FormantShifter>();
  if (!sibilance_) sibilance_ = std::make_unique<SibilanceBand>();
  sibilance_->configure(rate);
  w.levelSpan = std::clamp(static_cast<int>(std::lround(kLevelSeconds * rate)), block_, window);
  if (!lpc_) lpc_.reset(Lpc::create());
  lpc_->reserve(kMaxFrameSize, kMaxLpcOrder);  // the snapshots' residue
  // The classic pulse's energy up to each entry read, for pulses of unit power.
  w.glottalCount = 0;
  double sum = 0.0;
  w.glottalEnergy[0] = 0.0;
  for (int k = 0; 4 * k < lpc_->glottalLength && k + 1 < static_cast<int>(std::size(w.glottalEnergy)); ++k) {
    const double v = lpc_->glottalTable[4 * k];
    sum += v * v;
    w.glottalEnergy[k + 1] = sum;
    w.glottalCount = k + 1;
  }
  w.voices.prepareClassic(ClassicPulseShape{lpc_->glottalTable, w.glottalEnergy, w.glottalCount});
  tracker_.reset();
  if (config_.trackerDrivesSynthesis) {
    PitchSettings settings;
    settings.voicingThreshold = config_.voicingThreshold;
    settings.floorHz = std::max(config_.pitchFloorHz, settings.periodsPerWindow * rate / window);
    settings.ceilingHz = config_.pitchCeilingHz;
    auto t = std::make_unique<LivePitchTracker>();
    if (settings.floorHz < settings.ceilingHz && t->configure(rate, settings, block_ / rate) &&
        t->windowLength() <= window)
      tracker_ = std::move(t);
  }
  // One snapshot per half frame of the picture, as overlap-add frames come.
  const int hop = std::max(frameSize_ / 2, block_);
  const int capacity = static_cast<int>(std::ceil(config_.snapshotSeconds * rate / hop)) + 1;
  if (config_.snapshotSeconds > 0.0)
    snapshots_.allocate(capacity, frameSize_);
  else
    snapshots_.release();
}

void FrameEngine::resetWindow() {
  WindowedPeriods& w = *windowed_;
  std::fill(w.history.begin(), w.history.end(), 0.0f);
  std::fill(w.analysed.begin(), w.analysed.end(), 0.0f);
  w.analysis.reset();
  w.result = WindowAnalysisResult{};
  w.lattice.reset();
  std::fill(std::begin(w.reflectionBefore), std::end(w.reflectionBefore), 0.0);
  w.orderBefore = 0;
  w.oscillator.resetPhase();
  w.pulseCounter = 0;
  w.noise.reset();
  w.voicedBefore = w.noiseBefore = w.periodBefore = 0.0;
  w.emphasisBefore = 0.0f;
  w.voiceCorrection = 1.0;
  w.levelBefore = 0.0;
  w.wantedPower = w.playedPower = 0.0;
  std::fill(w.carrierHistory.begin(), w.carrierHistory.end(), 0.0f);
  w.carrierAnalysis.reset();
  w.whitener.reset();
  std::fill(std::begin(w.carrierBefore), std::end(w.carrierBefore), 0.0);
  w.carrierPower = 0.0;
  w.trackerVoiced = false;
  w.voices.reset();
  w.gateBefore = -1.0;
  w.sibilanceBefore = 0.0;
  std::fill(std::begin(w.sibilanceInput), std::end(w.sibilanceInput), 0.0f);
  w.trackerAgainst = 0;
  w.trackerPeriod = 0.0;
  w.samples = 0;
  w.published = 0;
  w.sinceSnapshot = std::int64_t{1} << 40;
}

void FrameEngine::carrierPeriod(const float* carrier, float* out) {
  WindowedPeriods& w = *windowed_;
  const int b = block_, n = window_;
  float* history = w.carrierHistory.data();
  std::memmove(history, history + b, static_cast<std::size_t>(n - b) * sizeof(float));
  if (carrier != nullptr)
    std::memcpy(history + n - b, carrier, static_cast<std::size_t>(b) * sizeof(float));
  else
    std::fill(history + n - b, history + n, 0.0f);
  w.carrierAnalysis.analyse(history, kCarrierOrder, w.carrierResult);
  w.whitener.process(history + n - b, out, b, w.carrierBefore, w.carrierResult.reflection, kCarrierOrder);
  std::copy(w.carrierResult.reflection, w.carrierResult.reflection + kLatticeMaxOrder, w.carrierBefore);
  // At unit power, the power measured over the last few periods (one period alone would
  // make the level flutter with the carrier's own pulses).
  const double power = rootMeanSquare(out, b);
  const double step = 1.0 - std::exp(-b / (kLevelSeconds * sampleRate_));
  w.carrierPower += step * (power * power - w.carrierPower);
  const double scale = w.carrierPower > 1e-20 ? 1.0 / std::sqrt(w.carrierPower) : 0.0;
  for (int t = 0; t < b; ++t) out[t] = static_cast<float>(out[t] * scale);
}

void FrameEngine::runPeriod(const float* input, const float* carrier, float* output, const EngineSettings& s) {
  WindowedPeriods& w = *windowed_;
  const int b = block_, n = window_;
  const double rate = static_cast<double>(sampleRate_);
  // The keyboard's notes come from the note player (the playing options, messages timed
  // within the period); with a carrier only their velocity is read, as the frames read it.
  if (s.midiPitch && !s.carrier) {
    hearKeyboard(s);
    synth_->follow(b, [](int, const NotePlayer&) {});
  } else if (s.midiPitch && s.midiPort != nullptr) {
    notes_.drain(*s.midiPort, s.voices);
  }

  float* history = w.history.data();
  std::memmove(history, history + b, static_cast<std::size_t>(n - b) * sizeof(float));
  std::memcpy(history + n - b, input, static_cast<std::size_t>(b) * sizeof(float));
  float* analysed = w.analysed.data();
  std::memcpy(analysed, history, static_cast<std::size_t>(n) * sizeof(float));
  if (s.emphasis) preEmphasis(analysed, n, kEmphasis);
  w.samples += b;

  const int order = std::clamp<int>(s.order, 1, kMaxLpcOrder);
  WindowAnalysisResult& a = w.result;
  w.analysis.analyse(analysed, order, a);
  const double level = rootMeanSquare(analysed + n - w.levelSpan, w.levelSpan);
  // The gate reads the newest window as it came in.
  const bool gated = play_.gateDb > kLevelOff &&
                     20.0 * std::log10(std::max(rootMeanSquare(history, n), 1e-30)) < play_.gateDb;
  // The formant shift moves the predictor the lattice plays; the picture keeps the voice's
  // own. The shifted filter passes white noise at another power: the level makes up for it.
  const double* reflection = a.reflection;
  double shiftLevel = 1.0;
  float* playedPredictor = w.playedPredictor;  // what the lattice ends the period at
  for (int m = 0; m < order; ++m) playedPredictor[m] = static_cast<float>(a.predictor[m]);
  if (play_.formantShift != 0.0f) {
    float* shifted = w.shiftedPredictor;
    std::copy(playedPredictor, playedPredictor + order, shifted);
    double ratio = 1.0;
    formantShifter_->shift(shifted, order, play_.formantShift, ratio);
    std::fill(std::begin(w.shiftedReflection), std::end(w.shiftedReflection), 0.0);
    if (ratio > 0.0 && std::isfinite(ratio) && reflectionOf(shifted, order, w.shiftedReflection)) {
      reflection = w.shiftedReflection;
      shiftLevel = 1.0 / std::sqrt(ratio);
      std::copy(shifted, shifted + order, playedPredictor);
    }
  }

  float analysedPitch = static_cast<float>(a.period);
  float trackedF0 = 0.0f;
  if (config_.trackerDrivesSynthesis) {
    double period = 0.0;
    if (tracker_) {
      trackedF0 = static_cast<float>(tracker_->next(history + n - tracker_->windowLength()));
      const bool wants = trackedF0 > 0.0f;
      if (wants != w.trackerVoiced) {
        if (++w.trackerAgainst >= w.hold) {
          w.trackerVoiced = wants;
          w.trackerAgainst = 0;
        }
      } else {
        w.trackerAgainst = 0;
      }
      if (w.trackerVoiced && wants) w.trackerPeriod = rate / trackedF0;
      period = w.trackerVoiced ? w.trackerPeriod : 0.0;
    }
    analysedPitch = static_cast<float>(period);
  }
  float gain = 1.0f;  // the keyboard's velocity scales it
  float pitch = analysedPitch;
  // The carrier sounds in place of the pulses; unpitched stretches keep their noise
  // while consonants are kept.
  const bool carried = s.carrier;
  // The keyboard plays its notes, each at its velocity, through the voice's filter.
  const bool keys = s.midiPitch && !carried;
  if (s.midiPitch && !keys) notes_.apply(gain, pitch, static_cast<float>(sampleRate_));
  const bool consonant = s.midiPitch && consonantsKept(s) && analysedPitch == 0.0f;
  double newestNote = 0.0;
  double loudestNote = 0.0;
  if (keys) {
    const int count = keyboardNotes(synth_->player(), s, rate, w.notes, newestNote);
    for (int i = 0; i < count; ++i) loudestNote = std::max(loudestNote, w.notes[i].level);
    w.voices.play(w.notes, count, consonant);
  }
  const double played = keys ? newestNote : consonant ? 0.0 : static_cast<double>(pitch) / s.pitchFactor;
  const bool voiced = carried ? !(consonantsKept(s) && analysedPitch == 0.0f)
                      : keys  ? !consonant
                              : played > 0.0 && std::isfinite(played);
  // White excitation of this power through the predictor's filter comes out at the
  // input's level.
  const double amplitude = level * std::sqrt(std::max(a.relativeError, 0.0)) * gain * shiftLevel;
  // The notes are each scaled to come out at the input's level (as it came in: the
  // de-emphasis is in their filter); the voice's own pulses are corrected by measure.
  const double keysLevel = keys ? rootMeanSquare(history + n - w.levelSpan, w.levelSpan) : 0.0;
  const double voicedTo = !voiced ? 0.0 : keys ? keysLevel : amplitude * w.voiceCorrection;
  const double noiseTo = voiced ? 0.0 : keys ? amplitude * loudestNote : amplitude;

  // The pulses at unit power, running on from the last period (a voice fading out keeps
  // its last period).
  const double period = voiced ? played : w.periodBefore;
  float* pulses = w.pulses;
  std::fill(pulses, pulses + b, 0.0f);
  if (carried) {
    carrierPeriod(carrier, pulses);
  } else if (keys) {
    const ClassicPulseShape shape{s.impulseTrain ? nullptr : lpc_->glottalTable, w.glottalEnergy,
                                  s.impulseTrain ? 0 : w.glottalCount};
    w.voices.render(pulses, b, s.instrument, shape, rate, playedPredictor, order, s.emphasis ? 0.5 : 1.0,
                    s.emphasis ? 0.5 : 0.0);
  } else if (period > 0.0 && (voicedTo > 0.0 || w.voicedBefore > 0.0)) {
    if (s.instrument) {
      if (w.oscillator.setPeriod(period, rate)) w.oscillator.addTo(pulses, b, 1.0, b);
    } else {
      const int whole = std::max(1, static_cast<int>(period + 0.5));
      const bool glottal = !s.impulseTrain && w.glottalCount > 0;
      const double energy = glottal ? w.glottalEnergy[std::min(whole, w.glottalCount)] : 1.0;
      const double scale = energy > 0.0 ? std::sqrt(whole / energy) : 0.0;
      for (int t = 0; t < b; ++t) {
        if (--w.pulseCounter <= 0) w.pulseCounter = whole;
        const std::int64_t k = whole - w.pulseCounter;
        if (glottal) {
          if (k >= 0 && k < w.glottalCount) pulses[t] = static_cast<float>(lpc_->glottalTable[4 * k] * scale);
        } else if (k == 0) {
          pulses[t] = static_cast<float>(scale);
        }
      }
    }
  } else {
    w.pulseCounter = 0;  // the next voice starts with a pulse
  }
  float* hiss = w.hiss;
  std::fill(hiss, hiss + b, 0.0f);
  if (noiseTo > 0.0 || w.noiseBefore > 0.0) addUnitNoise(hiss, b, 1.0, w.noise);
  // Both levels move linearly across the period: a voice sets in or out without a step.
  const double share = 1.0 / b;
  for (int t = 0; t < b; ++t) {
    const double x = (t + 1) * share;
    const double v = w.voicedBefore + (voicedTo - w.voicedBefore) * x;
    const double h = w.noiseBefore + (noiseTo - w.noiseBefore) * x;
    output[t] = static_cast<float>(v * pulses[t] + h * hiss[t]);
  }
  const double voicedFrom = w.voicedBefore, noiseFrom = w.noiseBefore;
  w.voicedBefore = voicedTo;
  w.noiseBefore = noiseTo;
  if (voiced && !carried && !keys) w.periodBefore = played;

  // The filter moves from the last period's predictor to this one's; stages a change of
  // order adds or drops come in from 0 or go out to it.
  const int stages = std::max(order, w.orderBefore);
  w.lattice.process(output, output, b, w.reflectionBefore, reflection, stages);
  if (voiced && !keys && voicedFrom > 0.0 && noiseFrom == 0.0 && level > 0.0) {
    // The power played against the power meant (the level's ramp), each as it would be
    // without the correction, averaged over a few pulses: a period may hold none.
    const double wanted = 0.5 * (w.levelBefore + level * gain);
    const double got = rootMeanSquare(output, b) / w.voiceCorrection;
    const double step = 1.0 - std::exp(-b / (kVoiceLevelSeconds * rate));
    w.wantedPower += step * (wanted * wanted - w.wantedPower);
    w.playedPower += step * (got * got - w.playedPower);
    if (w.playedPower > 0.0 && w.wantedPower > 0.0)
      w.voiceCorrection = std::clamp(std::sqrt(w.wantedPower / w.playedPower), kVoiceLevelLow, kVoiceLevelHigh);
  }
  w.levelBefore = level * gain;
  std::copy(reflection, reflection + kLatticeMaxOrder, w.reflectionBefore);
  w.orderBefore = order;

  if (s.emphasis) {
    // The two-tap smoother of the frames, run on across periods.
    float before = w.emphasisBefore;
    for (int t = 0; t < b; ++t) {
      const float x = output[t];
      output[t] = kEmphasis * x + (1.0f - kEmphasis) * before;
      before = x;
    }
    w.emphasisBefore = before;
  }
  // Unpitched, the voice's own band above 4 kHz comes through beside the synthesis: the
  // band's filter runs on across periods (causal, so it lags by half its taps), and its
  // gain moves across the period as the voice's levels do.
  {
    constexpr int span = SibilanceBand::kTaps - 1;
    float* x = w.sibilanceInput;
    std::memmove(x, x + b, static_cast<std::size_t>(span) * sizeof(float));
    std::memcpy(x + span, input, static_cast<std::size_t>(b) * sizeof(float));
    const double to = play_.sibilanceDb > kLevelOff && analysedPitch == 0.0f
                          ? std::pow(10.0, static_cast<double>(play_.sibilanceDb) / 20.0)
                          : 0.0;
    if (to > 0.0 || w.sibilanceBefore > 0.0) {
      float* band = w.sibilanceBand;
      std::fill(band, band + span + b, 0.0f);
      sibilance_->add(x, span + b, 1.0, band);
      // Sample t of the period is the band centred span / 2 samples before it.
      const float* delayed = band + span / 2;
      for (int t = 0; t < b; ++t) {
        const double g = w.sibilanceBefore + (to - w.sibilanceBefore) * (t + 1) * share;
        output[t] = static_cast<float>(output[t] + g * delayed[t]);
      }
    }
    w.sibilanceBefore = to;
  }
  // A window below the gate plays silence, faded across the period.
  const double gateTo = gated ? 0.0 : 1.0;
  if (w.gateBefore < 0.0) w.gateBefore = gateTo;  // the first period: from silence anyway
  if (gateTo != 1.0 || w.gateBefore != 1.0) {
    for (int t = 0; t < b; ++t)
      output[t] = static_cast<float>(output[t] * (w.gateBefore + (gateTo - w.gateBefore) * (t + 1) * share));
  }
  w.gateBefore = gateTo;
  if (s.gainDb != 0.0f) {
    const double by = std::pow(10.0, static_cast<double>(s.gainDb) / 20.0);
    for (int t = 0; t < b; ++t) output[t] = static_cast<float>(static_cast<double>(output[t]) * by);
  }
  if (!playedDcDeferred_) playedDc_.process(output, b);

  for (int m = 0; m < order; ++m) coefficients_[m] = static_cast<float>(a.predictor[m]);
  last_.number = frames_;
  last_.pitch = voiced ? static_cast<float>(played * s.pitchFactor) : 0.0f;
  last_.analysedPitch = analysedPitch;
  last_.gain = static_cast<float>(amplitude);
  last_.trackedF0 = trackedF0;
  last_.coefficients = coefficients_;
  last_.order = order;

  w.sinceSnapshot += b;
  if (snapshots_.capacity() > 0 && w.sinceSnapshot >= std::max(frameSize_ / 2, b)) {
    w.sinceSnapshot = 0;
    const int shown = frameSize_;
    const float* frame = analysed + n - shown;
    lpc_->prepare(shown, order);
    lpc_->predictionError(frame, shown, coefficients_, order, w.residue);
    FrameSnapshot header;
    header.number = w.published;
    header.start = w.samples - shown;
    header.frameSize = shown;
    header.order = order;
    header.sampleRate = sampleRate_;
    header.overlapAdd = true;  // the picture's frames come every half frame
    header.pitch = last_.pitch;
    header.analysedPitch = analysedPitch;
    header.gain = last_.gain;
    header.trackedF0 = trackedF0;
    snapshots_.publish(header, frame, w.residue, coefficients_);
    ++w.published;
  }
  ++frames_;
  framesDone_.store(frames_, std::memory_order_release);
}

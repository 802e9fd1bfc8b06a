#include "engine/frame_engine.h"
#include "engine/windowed_periods.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/cross_fade.h"
#include "dsp/emphasis.h"
#include "dsp/excitation.h"
#include "dsp/fft.h"
#include "dsp/formant_shift.h"
#include "dsp/sibilance.h"
#include "dsp/instrument_analysis.h"
#include "dsp/lpc.h"
#include "dsp/pitch_tracker.h"
#include "dsp/voice_synthesizer.h"
#include "engine/note_tracks.h"
#include "engine/synth_carrier.h"
#include "midi/midi_in_port.h"
#include "midi/midi_pitch.h"

namespace {

constexpr float kEmphasis = 0.5f;

// Level matching never raises a frame by more than this (60 dB): near-silent output over
// a loud input is a released note, not something to amplify.
constexpr double kMatchLevelLimit = 1000.0;

void scaleSamples(float* x, int n, double by) {
  for (int t = 0; t < n; ++t) x[t] = static_cast<float>(static_cast<double>(x[t]) * by);
}

void copySamples(float* to, const float* from, int n) {
  std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(float));
}

}  // namespace

bool blockSizeFits(unsigned block, FrameMode mode) {
  const BlockSizeRange range = blockSizeRange(mode == FrameMode::OverlapAdd);
  return block >= range.smallest && block <= range.largest;
}

std::string blockSizeRefusal(unsigned block, FrameMode mode) {
  const bool ola = mode == FrameMode::OverlapAdd;
  const BlockSizeRange range = blockSizeRange(ola);
  return "vokari: the audio device grants blocks of " + std::to_string(block) + " samples; " +
         (ola ? "overlap-add" : "direct") + " mode needs blocks of " +
         std::to_string(range.smallest) + " to " + std::to_string(range.largest) + " samples";
}

int EngineConfig::windowAt(unsigned sampleRate) const {
  if (windowSeconds > 0.0) return static_cast<int>(std::lround(windowSeconds * sampleRate));
  return windowSamples > 0 ? windowSamples : 0;
}

FrameEngine::FrameEngine() = default;
FrameEngine::~FrameEngine() = default;

bool FrameEngine::prepare(unsigned sampleRate, unsigned block, FrameMode mode,
                          const EngineConfig& config, std::string& error) {
  const bool ola = mode == FrameMode::OverlapAdd;
  if (sampleRate == 0) {
    error = "vokari: a sample rate of 0 Hz cannot be served";
    return false;
  }
  const int window = config.windowAt(sampleRate);
  if (window != 0) {
    if (window < kMinWindow || window > kMaxWindow) {
      error = "vokari: a window of " + std::to_string(window) + " samples at " + std::to_string(sampleRate) +
              " Hz cannot be served (" + std::to_string(kMinWindow) + " to " + std::to_string(kMaxWindow) +
              " samples)";
      return false;
    }
    const int largest = std::min(window, kMaxFrameSize);
    if (block < static_cast<unsigned>(kMinWindowBlock) || block > static_cast<unsigned>(largest)) {
      error = "vokari: the audio device grants blocks of " + std::to_string(block) + " samples; a window of " +
              std::to_string(window) + " samples needs blocks of " + std::to_string(kMinWindowBlock) + " to " +
              std::to_string(largest) + " samples";
      return false;
    }
  } else if (!blockSizeFits(block, mode)) {
    error = blockSizeRefusal(block, mode);
    return false;
  }
  window_ = window;
  if (window != 0) {
    config_ = config;
    mode_ = mode;
    sampleRate_ = sampleRate;
    block_ = static_cast<int>(block);
    prepareWindow(window);
    // Nothing follows a period before it is played: no look-ahead.
    limiter_.prepare(static_cast<double>(sampleRate), block_, config.limit, 0.0);
    if (!synth_) synth_ = std::make_unique<SynthCarrier>();
    synth_->prepare(static_cast<double>(sampleRate), block_);
    playedDc_.setSampleRate(static_cast<double>(sampleRate));
    refused_.store(0, std::memory_order_relaxed);
    reset();
    return true;
  }
  config_ = config;
  mode_ = mode;
  sampleRate_ = sampleRate;
  block_ = static_cast<int>(block);
  frameSize_ = ola ? 2 * block_ : block_;
  makeHannWindow(hannWindow_, static_cast<std::uint32_t>(frameSize_));
  if (!lpc_) lpc_.reset(Lpc::create());
  // Every order the keys reach, up front: 'p' and 'o' never allocate.
  lpc_->reserve(kMaxFrameSize, kMaxLpcOrder);
  if (!carrierLpc_) {
    carrierLpc_.reset(Lpc::create());
    carrierLpc_->reserve(kMaxFrameSize, kCarrierOrder);
  }
  if (!voiceSynth_) voiceSynth_ = std::make_unique<VoiceSynthesizer>();
  if (!synth_) synth_ = std::make_unique<SynthCarrier>();
  if (!formantShifter_) formantShifter_ = std::make_unique<FormantShifter>();
  if (!sibilance_) sibilance_ = std::make_unique<SibilanceBand>();
  sibilance_->configure(static_cast<double>(sampleRate));
  synth_->prepare(static_cast<double>(sampleRate), block_);
  if (!tracks_) tracks_ = std::make_unique<NoteTracks>();
  tracks_->prepare(frameSize_, ola ? frameSize_ / 2 : frameSize_);
  if (!instrumentAnalysis_) {
    instrumentAnalysis_ = std::make_unique<InstrumentAnalysis>();
    instrumentAnalysis_->prepare(kMaxFrameSize, kMaxLpcOrder);
  }
  limiter_.prepare(static_cast<double>(sampleRate), block_, config.limit);
  tracker_.reset();
  if (config.trackerDrivesSynthesis) {
    PitchSettings settings;
    settings.voicingThreshold = config.voicingThreshold;
    settings.floorHz = config.pitchFloorHz;
    settings.ceilingHz = config.pitchCeilingHz;
    const double rate = sampleRate;
    // Three periods of the floor must fit the frame.
    settings.floorHz = std::max(settings.floorHz, settings.periodsPerWindow * rate / frameSize_);
    auto t = std::make_unique<LivePitchTracker>();
    if (settings.floorHz < settings.ceilingHz &&
        t->configure(rate, settings, (ola ? frameSize_ / 2 : frameSize_) / rate) &&
        t->windowLength() <= frameSize_)
      tracker_ = std::move(t);
  }
  const int hop = ola ? frameSize_ / 2 : frameSize_;
  const int capacity =
      static_cast<int>(std::ceil(config.snapshotSeconds * sampleRate / hop)) + 1;
  if (config.snapshotSeconds > 0.0)
    snapshots_.allocate(capacity, frameSize_);
  else
    snapshots_.release();
  playedDc_.setSampleRate(static_cast<double>(sampleRate));
  refused_.store(0, std::memory_order_relaxed);
  reset();
  return true;
}

void FrameEngine::reset() {
  std::memset(overlapTail_, 0, sizeof overlapTail_);
  std::memset(outputFrame_, 0, sizeof outputFrame_);
  std::memset(carrierFrame_, 0, sizeof carrierFrame_);
  std::memset(carrierBlock_, 0, sizeof carrierBlock_);
  carrierBefore_ = 0.0f;
  if (voiceSynth_) voiceSynth_->reset();
  if (lpc_) lpc_->resetSynthesis();
  if (carrierLpc_) carrierLpc_->resetSynthesis();
  playedLevel_.reset();
  limiter_.reset();
  playedDc_.setSampleRate(static_cast<double>(sampleRate_));
  notes_.reset();
  if (synth_) synth_->reset();
  if (tracks_) tracks_->reset();
  followed_ = false;
  synthBlockLevel_ = 0.0;
  carrierLevel_ = 1.0;
  frames_ = 0;
  framesDone_.store(0, std::memory_order_release);
  last_ = FrameResult{};
  if (snapshots_.capacity() > 0) snapshots_.allocate(snapshots_.capacity(), frameSize_);
  if (window_ > 0) resetWindow();
}

bool FrameEngine::consonantsKept(const EngineSettings& s) const {
  return s.consonants > 0 || (s.consonants < 0 && (s.instrument || s.carrier));
}

double FrameEngine::whitenCarrier(int n) {
  float gain = 0.0f, pitch = 0.0f;
  carrierLpc_->analyze(carrierFrame_, n, carrierCoefficients_, kCarrierOrder, gain, pitch,
                       carrierResidue_);
  return rootMeanSquare(carrierResidue_, n);
}

double FrameEngine::synthesizeVoices(const EngineSettings& s, float analysedGain, float pitch,
                                     float analysedPitch, double inputRms, int n) {
  const bool keyboard = s.midiPitch;
  const bool instrument = s.instrument;
  const double rate = static_cast<double>(sampleRate_);
  const double factor = static_cast<double>(s.pitchFactor);
  PlayedVoice played[kSynthVoices];
  int count = 0;
  if (keyboard) {
    // Each voice as the keyboard played it over this frame, sample by sample.
    for (int i = 0; i < kMaxVoices && count < kSynthVoices; ++i) {
      if (!(tracks_->loudestLevel(i) > 0.0)) continue;
      PlayedVoice& v = played[count++];
      v.period = tracks_->shortestPeriod(i);
      v.level = tracks_->loudestLevel(i);
      v.slot = i;
      v.periods = tracks_->periods(i);
      v.levels = tracks_->levels(i);
    }
  } else if (pitch != 0.0f && !std::isnan(pitch)) {
    played[count++] = {static_cast<double>(pitch) / factor, 1.0, 0};
  }
  double sumSquares = 0.0;
  for (int i = 0; i < count; ++i) sumSquares += played[i].level * played[i].level;
  FrameRequest r;
  r.coefficients = coefficients_;
  r.order = s.order;
  r.sampleRate = rate;
  r.instrument = instrument;
  r.targetRms = inputRms;
  r.classicGain = analysedGain;  // each voice's velocity / 64 scales it
  r.classicTable = s.impulseTrain ? nullptr : lpc_->glottalTable;
  r.classicTableLength = s.impulseTrain ? 0 : lpc_->glottalLength;
  if (s.emphasis) {
    r.fir0 = 0.5;
    r.fir1 = 0.5;
  }
  r.voices = played;
  r.voiceCount = count;
  r.noise = keyboard ? (consonantsKept(s) && analysedPitch == 0.0f && count > 0)
                     : (pitch == 0.0f || std::isnan(pitch));
  r.noiseLevel = keyboard ? tracks_->loudestOverFrame() : 1.0;
  if (keyboard && tracks_->loudestOverFrame() > 0.0) {
    // The noise follows the loudest note, relative to its loudest over the frame.
    for (int t = 0; t < n; ++t) noiseLevels_[t] = static_cast<float>(tracks_->loudest()[t] / r.noiseLevel);
    r.noiseLevels = noiseLevels_;
  }
  if (s.carrier) {
    // The carrier, white, through the voice's filter at the voice's level; unpitched
    // frames keep their noise while consonants are kept.
    if (play_.synth != SynthWave::None) {
      // The synth: whitened by a first difference, at the level its notes' harmonics
      // have through the voice's filter.
      for (int t = 0; t < n; ++t)
        carrierResidue_[t] = carrierFrame_[t] - (t > 0 ? carrierFrame_[t - 1] : carrierBefore_);
      const double power = synth_->powerThrough(coefficients_, s.order, r.fir0, r.fir1);
      r.externalAmplitude = power > 0.0 && std::isfinite(power) ? carrierLevel_ * inputRms / std::sqrt(power) : 0.0;
    } else {
      const double residueRms = whitenCarrier(n);
      const double power = noisePowerThrough(coefficients_, s.order, r.fir0, r.fir1);
      r.externalAmplitude = residueRms > 0.0 && power > 0.0 && std::isfinite(power)
                                ? inputRms / (residueRms * std::sqrt(power))
                                : 0.0;
    }
    r.external = carrierResidue_;
    r.noise = consonantsKept(s) && analysedPitch == 0.0f && carrierLevel_ > 0.0;
    r.noiseLevel = carrierLevel_;
    r.voiceCount = 0;
    r.instrument = true;  // the noise at the voice's level too
  }
  const int advance = mode_ == FrameMode::OverlapAdd ? n / 2 : n;
  voiceSynth_->synthesize(r, outputFrame_, n, advance);
  if (s.carrier) return carrierLevel_;
  if (keyboard) return r.noise ? tracks_->loudestOverFrame() : tracks_->loudnessRms();
  return r.noise ? r.noiseLevel : std::sqrt(sumSquares);
}

void FrameEngine::process(const float* input, const float* carrier, float* output, int frames) {
  if (frames <= 0) return;
  if (frames != block_) {
    // Sized for the prepared block: any other count (a new period of the server) is
    // answered with silence until the supervisor prepares the engine for it.
    refused_.store(static_cast<unsigned>(frames), std::memory_order_relaxed);
    std::memset(output, 0, static_cast<std::size_t>(frames) * sizeof(float));
    return;
  }
  EngineSettings s = parameters_.load();
  play_ = playing_.load();
  const bool synth = play_.synth != SynthWave::None;
  if (synth) s.carrier = true;  // the synth is the carrier
  if (window_ > 0) {
    if (synth) {
      // The synth hears the keyboard and makes this period's carrier; the window's carrier
      // path follows the voice's level.
      playSynth(s);
      s.midiPitch = false;
      carrier = carrierBlock_;
    }
    runPeriod(input, carrier, output, s);
    synth_->dropScheduled();  // the keyboard off: nobody heard them
    // The period is played as soon as it is made: the limiter looks at nothing after it.
    limiter_.process(output, frames, nullptr, 0);
    return;
  }
  // What the last frame made; then this block's frame, for the next call.
  copySamples(output, outputFrame_, frames);
  runFrame(input, carrier, s);
  synth_->dropScheduled();  // the keyboard off: nobody heard them
  // Last, and looking ahead into the block just made for the next call.
  limiter_.process(output, frames, outputFrame_, block_);
}

void FrameEngine::analyseFrame(const EngineSettings& s, int n, int order, float& gain, float& pitch) {
  // With a formant shift the frame's own predictor is kept: the windowed one's sharper
  // peaks, refitted at the shifted frequencies, put F1 far from where the shift means
  // (at low notes, 769 Hz went to 407 Hz for +3 semitones).
  if ((s.instrument || s.carrier) && play_.formantShift == 0.0f) {
    // The instrument's and the carrier's own analysis (dsp/instrument_analysis.h): the
    // predictor from the frame's windowed middle, the pitch from all of it, in hertz.
    // Analyses made ahead are the classic one's, and not asked.
    const int w = InstrumentAnalysis::predictorWindow(n, static_cast<double>(sampleRate_));
    instrumentAnalysis_->fitPredictor(frame_ + (n - w) / 2, w, order, coefficients_);
    lpc_->prepare(n, order);
    gain = lpc_->predictionError(frame_, n, coefficients_, order, residue_);
    pitch = static_cast<float>(instrumentAnalysis_->pitchPeriod(frame_, n, static_cast<double>(sampleRate_)));
    return;
  }
  if (analysisSource_ != nullptr &&
      analysisSource_->analyse(frame_, n, order, coefficients_, gain, pitch, residue_))
    lpc_->prepare(n, order);  // the synthesis's buffers, as analyze() leaves them
  else
    lpc_->analyze(frame_, n, coefficients_, order, gain, pitch, residue_);
}

void FrameEngine::configureNotes(const EngineSettings& s) {
  NotePlayerSettings p;
  p.voices = s.voices;
  p.priority = play_.priority;
  p.channel = play_.channel;
  // Without a range the wheel keeps the classic curve: 1.0653 ^ (bend * 11 / 64), which
  // is linear in semitones, 11 * 12 * log2(1.0653) of them at full bend.
  p.bendRange = play_.bendRange > 0.0f ? static_cast<double>(play_.bendRange)
                                       : 132.0 * std::log2(static_cast<double>(1.0653f));
  p.attackMs = play_.attackMs;
  p.releaseMs = play_.releaseMs;
  p.glideMs = play_.glideMs;
  synth_->configureNotes(p);
}

void FrameEngine::hearKeyboard(const EngineSettings& s) {
  configureNotes(s);
  // The keyboard's messages carry no time: they are heard from the period's start.
  if (s.midiPort != nullptr) {
    MidiMessage m = 0;
    while (s.midiPort->read(m)) synth_->receive(m);
  }
}

void FrameEngine::followNotes(const EngineSettings& s) {
  configureNotes(s);
  NotePlayer& player = synth_->notes();
  if (!followed_) {
    tracks_->reset();  // the keyboard just came on: nothing before
    blockStart_ = player;
  }
  followed_ = true;
  tracks_->advance();
  const bool classic = !s.instrument;
  const double rate = static_cast<double>(sampleRate_);
  const double factor = s.pitchFactor > 0.0f ? static_cast<double>(s.pitchFactor) : 1.0;
  const int h = block_;
  // The keyboard's messages carry no time. Direct, they are heard from this block's
  // start. With overlap-add, from the previous block's start as far as this frame goes
  // (its first half is played next, cross-faded with the last frame, which did not have
  // them): the block is followed again from there, so a key is answered as soon as
  // before, fading in over the block played next. (A driver either schedules its
  // messages or leaves them in the port: the block followed again had none scheduled.)
  bool again = false;
  if (s.midiPort != nullptr) {
    MidiMessage m = 0;
    while (s.midiPort->read(m)) {
      if (mode_ == FrameMode::OverlapAdd && !again) {
        player = blockStart_;
        configureNotes(s);  // this block's settings on the player as it was
        again = true;
      }
      player.receive(m);
    }
  }
  if (again) {
    tracks_->silence(0, h);
    for (int t = 0; t < h; ++t) {
      player.step();
      tracks_->recordAt(t, player, classic, rate, factor);
    }
  }
  blockStart_ = player;
  NoteTracks& tracks = *tracks_;
  synth_->follow(h, [&](int t, const NotePlayer& p) { tracks.record(t, p, classic, rate, factor); });
  tracks_->summarise();
}

bool FrameEngine::scheduleMidi(int offset, MidiMessage message) {
  return synth_ != nullptr && synth_->schedule(std::clamp(offset, 0, std::max(0, block_ - 1)), message);
}

void FrameEngine::playSynth(const EngineSettings& s) {
  synth_->configure(play_, s.voices);
  if (s.midiPitch && s.midiPort != nullptr) {
    MidiMessage m = 0;
    while (s.midiPort->read(m)) synth_->receive(m);
  }
  const double level = synth_->render(carrierBlock_, block_);
  // The frame holds the previous block and this one with overlap-add.
  carrierLevel_ = mode_ == FrameMode::OverlapAdd
                      ? std::sqrt(0.5 * (synthBlockLevel_ * synthBlockLevel_ + level * level))
                      : level;
  synthBlockLevel_ = level;
}

void FrameEngine::runFrame(const float* input, const float* carrier, const EngineSettings& s) {
  const bool synth = play_.synth != SynthWave::None;
  if (synth)
    playSynth(s);
  else if (s.midiPitch)
    followNotes(s);
  if (synth || !s.midiPitch) followed_ = false;
  if (!synth) carrierLevel_ = 1.0;
  const bool ola = mode_ == FrameMode::OverlapAdd;
  const int n = frameSize_;
  const int h = n / 2;
  if (ola) {
    // The previous block (kept raw in the tail's second half), then this one.
    copySamples(frame_, overlapTail_ + h, h);
    copySamples(frame_ + h, input, h);
    copySamples(overlapTail_ + h, frame_ + h, h);  // before any emphasis
  } else {
    copySamples(frame_, input, n);
  }
  if (carrier != nullptr && !synth) copySamples(carrierBlock_, carrier, block_);
  if (s.carrier) {
    // The carrier's frame, assembled as the input's: the previous block, then this one.
    // What came before the frame, for the synth's first difference.
    carrierBefore_ = carrierFrame_[(ola ? h : n) - 1];
    if (ola) {
      copySamples(carrierFrame_, carrierFrame_ + h, h);
      copySamples(carrierFrame_ + h, carrierBlock_, h);
    } else {
      copySamples(carrierFrame_, carrierBlock_, n);
    }
  }
  std::memset(outputFrame_, 0, static_cast<std::size_t>(n) * sizeof(float));

  const int order = std::clamp<int>(s.order, 1, kMaxLpcOrder);
  EngineSettings settings = s;
  settings.order = order;
  // The classic excitation, or the voices (the instrument, the keyboard's notes, the carrier).
  const bool classic = !s.instrument && !s.midiPitch && !s.carrier;
  // The raw frame's level, for the voices only.
  const double inputRms = classic ? 0.0 : rootMeanSquare(frame_, n);
  const int played = ola ? n / 2 : n;
  // The input the played block answers: the frame's first block with overlap-add (the
  // cross-fade covers it), the whole frame in direct mode; for level matching only.
  const double playedInputRms = s.matchLevel ? rootMeanSquare(frame_, played) : 0.0;
  // The gate and the sibilance read the voice as it came in.
  const bool gateOn = play_.gateDb > kLevelOff;
  const bool sibilanceOn = play_.sibilanceDb > kLevelOff;
  const bool gated = gateOn && 20.0 * std::log10(std::max(rootMeanSquare(frame_, n), 1e-30)) < play_.gateDb;
  if (sibilanceOn) copySamples(rawFrame_, frame_, n);
  if (s.emphasis) preEmphasis(frame_, n, kEmphasis);
  float gain = 0.0f;
  float pitch = 0.0f;
  analyseFrame(s, n, order, gain, pitch);
  float trackedF0 = 0.0f;
  if (config_.trackerDrivesSynthesis) {
    // A tracker that cannot run at this rate and frame finds nothing: unpitched.
    if (tracker_) {
      const int w = tracker_->windowLength();
      trackedF0 = static_cast<float>(tracker_->next(frame_ + (n - w) / 2));
    }
    pitch = trackedF0 > 0.0f ? static_cast<float>(sampleRate_) / trackedF0 : 0.0f;
  }
  // The formant shift moves the envelope the synthesis uses; the picture and the analysis
  // keep the voice's own. The gain keeps the classic synthesis' level.
  const float* analysed = coefficients_;
  if (play_.formantShift != 0.0f) {
    std::memcpy(analysedCoefficients_, coefficients_, static_cast<std::size_t>(order) * sizeof(float));
    analysed = analysedCoefficients_;
    double ratio = 1.0;
    formantShifter_->shift(coefficients_, order, play_.formantShift, ratio);
    gain = static_cast<float>(gain / std::sqrt(ratio));
  }
  const float analysedGain = gain;
  const float analysedPitch = pitch;
  if (s.midiPitch && !synth) {
    // What the frame ends with: the newest note's period and level.
    pitch = static_cast<float>(tracks_->newestPeriod());
    gain = static_cast<float>(gain * tracks_->newestLevel());
  }
  double levelRatio = 1.0;  // of the played level to the voice's, for level matching
  if (classic) {
    lpc_->synthesize(outputFrame_, n, coefficients_, order, gain, pitch / s.pitchFactor, !s.impulseTrain);
    levelRatio = analysedGain > 0.0f ? static_cast<double>(gain) / analysedGain : 0.0;
  } else {
    levelRatio = synthesizeVoices(settings, analysedGain, pitch, analysedPitch, inputRms, n);
  }
  if (s.emphasis) deEmphasis(outputFrame_, n, kEmphasis);
  // Unpitched, the voice's own band above 4 kHz comes through beside the synthesis.
  if (sibilanceOn && analysedPitch == 0.0f && !gated)
    sibilance_->add(rawFrame_, n, std::pow(10.0, static_cast<double>(play_.sibilanceDb) / 20.0), outputFrame_);
  // A frame of the voice below the gate is silent (the cross-fade still eases it in and out).
  if (gated) std::memset(outputFrame_, 0, static_cast<std::size_t>(n) * sizeof(float));
  if (s.gainDb != 0.0f) scaleSamples(outputFrame_, n, std::pow(10.0, static_cast<double>(s.gainDb) / 20.0));

  if (ola) {
    // The previous synthesis fades out over the window's falling half while this one
    // fades in over its rising half. The classic excitation's weights add up to 1; the
    // instrument's and the carrier's keep the power whatever the two frames share (their
    // noise shares nothing, a carrier through two filters only part; dsp/cross_fade.h).
    crossFadeHalves(outputFrame_, overlapTail_, hannWindow_, h,
                    s.instrument || s.carrier ? CrossFade::Matched : CrossFade::Linear);
  }
  // What the next call plays: the first block of the cross-fade, or the whole frame.
  if (s.matchLevel) {
    const double gainFactor = std::pow(10.0, static_cast<double>(s.gainDb) / 20.0);
    playedLevel_.process(outputFrame_, played, playedInputRms * levelRatio * gainFactor,
                         kMatchLevelLimit * gainFactor);
  }
  if (!playedDcDeferred_) playedDc_.process(outputFrame_, played);

  last_.number = frames_;
  last_.pitch = pitch;
  last_.analysedPitch = analysedPitch;
  last_.gain = gain;
  last_.trackedF0 = trackedF0;
  last_.coefficients = analysed;
  last_.order = order;

  FrameSnapshot header;
  header.number = frames_;
  header.start = ola ? (frames_ - 1) * block_ : frames_ * block_;
  header.frameSize = n;
  header.order = order;
  header.sampleRate = sampleRate_;
  header.overlapAdd = ola;
  header.pitch = pitch;
  header.analysedPitch = analysedPitch;
  header.gain = gain;
  header.trackedF0 = trackedF0;
  snapshots_.publish(header, frame_, residue_, analysed);
  ++frames_;
  framesDone_.store(frames_, std::memory_order_release);
}

#include "cycle/frame_cycle.h"

#include <Stk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/block_exchange.h"
#include "dsp/dc_blocker.h"
#include "cycle/rate_follower.h"
#include "cycle/stream_keeper.h"
#include "dsp/emphasis.h"
#include "dsp/excitation.h"
#include "dsp/fft.h"
#include "dsp/level_match.h"
#include "dsp/lpc.h"
#include "dsp/voice_synthesizer.h"
#include "cycle/frame_pitch.h"
#include "midi/midi_pitch.h"
#include "midi/voices.h"
#include "state/app_state.h"

namespace {
constexpr float kEmphasis = 0.5f;

using Clock = std::chrono::steady_clock;

bool stalled = false;        // a cycle has given up (and said so) and no block has come since
bool delivered = false;      // a block has come since the stream (re)started
Clock::time_point firstBlockAt{};            // the first block after it
Clock::time_point lastBlockAt = Clock::now();  // the latest block (or the start)

// On the played samples only: the analysis, the cross-fade tail and the picture never see it.
DcBlocker playedDc;
LevelMatcher playedLevel;  // --match-level, on the played samples

// The instrument excitation and chords; made with the predictor at set-up.
VoiceSynthesizer* voiceSynth = nullptr;

// Level matching never raises a frame by more than this (60 dB): near-silent output
// over a loud input is a released note, not something to amplify.
constexpr double kMatchLevelLimit = 1000.0;

bool consonantsKept() {
  return app.consonants > 0 ||
         (app.consonants < 0 && (app.instrumentExcitation || app.carrierEnabled));
}

// The external carrier, whitened by a predictor of its own.
constexpr int kCarrierOrder = 12;
Lpc* carrierLpc = nullptr;
float carrierCoefficients[kCarrierOrder] = {};
float carrierResidue[kMaxFrameSize] = {};

// Whitens app.carrierFrame into carrierResidue; returns the residue's RMS.
double whitenCarrier(int n) {
  float gain = 0.0f, pitch = 0.0f;
  carrierLpc->analyze(app.carrierFrame, n, carrierCoefficients, kCarrierOrder, gain, pitch,
                      carrierResidue);
  return rootMeanSquare(carrierResidue, n);
}

// The synthesis of a frame when the instrument excitation or a chord plays: which
// voices sound at which periods and levels, or noise for an unpitched frame. Returns the
// level ratio of the whole (for level matching).
double synthesizeVoices(float analysedGain, float pitch, float analysedPitch, double inputRms, int n) {
  const bool keyboard = app.midiPitchEnabled;
  const bool chords = keyboard && app.voices > 1;
  const bool instrument = app.instrumentExcitation;
  const double rate = static_cast<double>(app.sampleRate);
  const double factor = static_cast<double>(app.pitchFactor);
  PlayedVoice played[kSynthVoices];
  int count = 0;
  if (chords) {
    voiceBank.setCount(app.voices);
    for (int i = 0; i < voiceBank.count(); ++i) {
      const Voice& v = voiceBank.voice(i);
      if (!v.sounding) continue;
      const double period = instrument ? exactNotePeriod(v.note, rate, app.pitchBend)
                                       : classicNotePeriod(v.note, rate, app.pitchBend);
      played[count++] = {period / factor, v.velocity / 64.0, i};
    }
  } else if (keyboard) {
    const unsigned note = (app.lastNoteMessage >> 8) & 0x7F;
    const unsigned velocity = (app.lastNoteMessage >> 16) & 0x7F;
    if (velocity > 0)
      played[count++] = {exactNotePeriod(note, rate, app.pitchBend) / factor, velocity / 64.0, 0};
  } else if (pitch != 0.0f && !std::isnan(pitch)) {
    played[count++] = {static_cast<double>(pitch) / factor, 1.0, 0};
  }
  double loudest = 0.0, sumSquares = 0.0;
  for (int i = 0; i < count; ++i) {
    loudest = std::max(loudest, played[i].level);
    sumSquares += played[i].level * played[i].level;
  }
  FrameRequest r;
  r.coefficients = app.coefficients;
  r.order = app.lpcOrder;
  r.sampleRate = rate;
  r.instrument = instrument;
  r.targetRms = inputRms;
  r.classicGain = analysedGain;  // each voice's velocity / 64 scales it
  r.classicTable = app.impulseTrain ? nullptr : app.lpc->glottalTable;
  r.classicTableLength = app.impulseTrain ? 0 : app.lpc->glottalLength;
  if (app.emphasisEnabled) {
    r.fir0 = 0.5;
    r.fir1 = 0.5;
  }
  r.voices = played;
  r.voiceCount = count;
  r.noise = keyboard ? (consonantsKept() && analysedPitch == 0.0f && count > 0)
                     : (pitch == 0.0f || std::isnan(pitch));
  r.noiseLevel = keyboard ? loudest : 1.0;
  if (app.carrierEnabled) {
    // The carrier, white, through the voice's filter at the voice's level; unpitched
    // frames keep their noise while consonants are kept.
    const double residueRms = whitenCarrier(n);
    const double power = noisePowerThrough(app.coefficients, app.lpcOrder, r.fir0, r.fir1);
    r.external = carrierResidue;
    r.externalAmplitude = residueRms > 0.0 && power > 0.0 && std::isfinite(power)
                              ? inputRms / (residueRms * std::sqrt(power))
                              : 0.0;
    r.noise = consonantsKept() && analysedPitch == 0.0f;
    r.noiseLevel = 1.0;
    r.voiceCount = 0;
    r.instrument = true;  // the noise at the voice's level too
  }
  const int advance = app.olaEnabled ? n / 2 : n;
  voiceSynth->synthesize(r, app.outputBlock, n, advance);
  if (app.carrierEnabled) return 1.0;
  return r.noise ? r.noiseLevel : std::sqrt(sumSquares);
}

void scale(float* x, int n, double by) {
  for (int t = 0; t < n; ++t) x[t] = static_cast<float>(static_cast<double>(x[t]) * by);
}

FrameAnalysisSource analysisSource = nullptr;
void* analysisContext = nullptr;
bool playedDcDeferred = false;  // the caller runs the played samples' DC blocker

float giveUp() {
  // A new sample rate of the device: followed (or refused under --srate, silently after its
  // one line), and the next cycle runs with it.
  if (followRateChange()) {
    keepStreamAlive();
    return kNoFrame;
  }
  // A new period of the server: adopted, and the next cycle runs with it.
  if (followBlockSizeChange()) return kNoFrame;
  // A stream that is still starting (no block yet, or settling) is reported only once it
  // has delivered nothing for kFirstBlockLimit: a Pulse server's first blocks may come
  // half a second apart.
  const auto now = Clock::now();
  const bool starting = !delivered || now - firstBlockAt < kSettleTime;
  if (!stalled && (!starting || now - lastBlockAt >= kFirstBlockLimit)) {
    std::fputs("vokari: the audio stream stopped; waiting for it to come back\n", stderr);
    stalled = true;
  }
  keepStreamAlive();
  return kNoFrame;
}

// The first block of a stream, and the end of a stall.
void blockArrived() {
  lastBlockAt = Clock::now();
  if (!delivered) {
    delivered = true;
    firstBlockAt = Clock::now();
  }
  if (stalled) std::fputs("vokari: the audio stream is back\n", stderr);
  stalled = false;
}

// While the stream settles (the first pictures are slow: the GL driver compiles its code)
// the blocks that queue up are dropped, as 'k' would, so the delay starts at the design's.
bool settling() { return delivered && Clock::now() - firstBlockAt < kSettleTime; }
}  // namespace

void frameCycleStreamSettled() {
  delivered = true;
  firstBlockAt = Clock::time_point{};
  lastBlockAt = Clock::now();
}

void frameCycleStreamStarted() {
  delivered = false;
  lastBlockAt = Clock::now();
}

bool initFrameCycle(unsigned granted) {
  stk::Stk::setSampleRate(static_cast<stk::StkFloat>(app.sampleRate));
  if (!adoptBlockSize(granted)) return false;
  std::memset(app.overlapTail, 0, sizeof app.overlapTail);
  makeHannWindow(app.hannWindow, static_cast<std::uint32_t>(app.frameSize));
  if (app.lpc == nullptr) app.lpc = Lpc::create();
  if (voiceSynth == nullptr) voiceSynth = new VoiceSynthesizer();
  if (carrierLpc == nullptr) carrierLpc = Lpc::create();
  voiceSynth->reset();
  playedDc.setSampleRate(static_cast<double>(app.sampleRate));
  playedLevel.reset();
  return true;
}

void setFrameAnalysisSource(FrameAnalysisSource source, void* context) {
  analysisSource = source;
  analysisContext = context;
}

void setPlayedDcBlockerDeferred(bool deferred) { playedDcDeferred = deferred; }

void releaseFrameCycle() {
  playedDcDeferred = false;
  delete app.lpc;
  app.lpc = nullptr;
  delete voiceSynth;
  voiceSynth = nullptr;
  delete carrierLpc;
  carrierLpc = nullptr;
  resetBlockExchange();
  resetStreamKeeper();
  resetRateFollower();
  stalled = false;
  frameCycleStreamStarted();
}

float processFrame() {
  // Sleeps until the audio thread has delivered a block; the flag stays set until the
  // output is published.
  const auto deadline = std::chrono::steady_clock::now() + kBlockWaitLimit;
  if (!waitForFrameReady(deadline)) return giveUp();
  drainMidiInput();

  const int n = app.frameSize;
  const std::size_t half = static_cast<std::size_t>(n / 2) * sizeof(float);
  if (app.olaEnabled) {
    // The previous block (kept raw in the tail's second half), then the oldest queued one.
    const int h = n / 2;
    std::memcpy(app.frameBuffer, app.overlapTail + h, half);
    if (settling()) dropBacklog();
    if (!takeNextBlock(app.frameBuffer + h, deadline)) return giveUp();
    std::memcpy(app.overlapTail + h, app.frameBuffer + h, half);  // before any emphasis
  } else {
    std::lock_guard<std::mutex> lock(exchangeMutex);
    std::memcpy(app.frameBuffer, app.inputBlock, static_cast<std::size_t>(n) * sizeof(float));
    if (app.inputChannels >= 2) takeCarrierInput();
  }
  blockArrived();
  if (app.carrierEnabled) {
    // The carrier's frame, assembled as the input's: the previous block, then this one.
    if (app.olaEnabled) {
      std::memcpy(app.carrierFrame, app.carrierFrame + n / 2, half);
      std::memcpy(app.carrierFrame + n / 2, app.carrierBlock, half);
    } else {
      std::memcpy(app.carrierFrame, app.carrierBlock, static_cast<std::size_t>(n) * sizeof(float));
    }
  }
  std::memset(app.outputBlock, 0, static_cast<std::size_t>(n) * sizeof(float));

  // The classic excitation, or the voices (the instrument, chords, the carrier).
  const bool classic =
      !app.instrumentExcitation && !(app.midiPitchEnabled && app.voices > 1) && !app.carrierEnabled;
  // The raw frame's level, for the voices only.
  const double inputRms = classic ? 0.0 : rootMeanSquare(app.frameBuffer, n);
  const int played = app.olaEnabled ? n / 2 : n;
  // The input the played block answers: the frame's first block with overlap-add (the
  // cross-fade covers it), the whole frame in direct mode; for level matching only.
  const double playedInputRms = app.matchLevel ? rootMeanSquare(app.frameBuffer, played) : 0.0;
  if (app.emphasisEnabled) preEmphasis(app.frameBuffer, n, kEmphasis);
  float gain = 0.0f;
  float pitch = 0.0f;
  if (analysisSource != nullptr &&
      analysisSource(analysisContext, app.frameBuffer, n, app.lpcOrder, app.coefficients, gain,
                     pitch, app.residueBuffer))
    app.lpc->prepare(n, app.lpcOrder);  // the synthesis's buffers, as analyze() leaves them
  else
    app.lpc->analyze(app.frameBuffer, n, app.coefficients, app.lpcOrder, gain, pitch,
                     app.residueBuffer);
  app.trackedF0 = trackFramePitch(app.frameBuffer, n);
  if (app.trackerDrivesSynthesis)
    pitch = app.trackedF0 > 0.0f ? static_cast<float>(app.sampleRate) / app.trackedF0 : 0.0f;
  const float analysedGain = gain;
  const float analysedPitch = pitch;
  app.lastAnalysedPitch = pitch;
  applyMidiPitch(gain, pitch);
  app.lastFrameGain = gain;
  double levelRatio = 1.0;  // of the played level to the voice's, for level matching
  if (classic) {
    // The classic excitation; with consonants kept, an unpitched frame stays unpitched
    // under the keyboard.
    const bool consonant = app.midiPitchEnabled && consonantsKept() && analysedPitch == 0.0f;
    app.lpc->synthesize(app.outputBlock, n, app.coefficients, app.lpcOrder, gain,
                        consonant ? 0.0f : pitch / app.pitchFactor, !app.impulseTrain);
    levelRatio = analysedGain > 0.0f ? static_cast<double>(gain) / analysedGain : 0.0;
  } else {
    levelRatio = synthesizeVoices(analysedGain, pitch, analysedPitch, inputRms, n);
  }
  if (app.emphasisEnabled) deEmphasis(app.outputBlock, n, kEmphasis);
  if (app.outputGainDb != 0.0f)
    scale(app.outputBlock, n, std::pow(10.0, static_cast<double>(app.outputGainDb) / 20.0));

  if (app.olaEnabled) {
    // The previous synthesis fades out over the window's falling half while this one
    // fades in over its rising half; the two weights add up to 1.
    const int h = n / 2;
    const float* w = app.hannWindow;
    for (int i = 0; i < h; ++i) {
      app.outputBlock[i] = static_cast<float>(static_cast<double>(w[h + i]) * app.overlapTail[i] +
                                              static_cast<double>(w[i]) * app.outputBlock[i]);
      app.overlapTail[i] = app.outputBlock[h + i];
    }
  }
  // What the next callback plays: the first block of the cross-fade, or the whole frame.
  if (app.matchLevel) {
    const double gainFactor = std::pow(10.0, static_cast<double>(app.outputGainDb) / 20.0);
    playedLevel.process(app.outputBlock, played, playedInputRms * levelRatio * gainFactor,
                        kMatchLevelLimit * gainFactor);
  }
  if (!playedDcDeferred) playedDc.process(app.outputBlock, played);
  return pitch;
}

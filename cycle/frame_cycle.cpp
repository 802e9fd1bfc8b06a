#include "cycle/frame_cycle.h"

#include <Stk.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/block_exchange.h"
#include "dsp/emphasis.h"
#include "dsp/fft.h"
#include "dsp/lpc.h"
#include "midi/midi_pitch.h"
#include "state/app_state.h"

namespace {
constexpr float kEmphasis = 0.5f;

bool stalled = false;  // a cycle has given up and no block has come since
FrameAnalysisSource analysisSource = nullptr;
void* analysisContext = nullptr;

float giveUp() {
  if (!stalled)
    std::fputs("vokari: the audio stream stopped; waiting for it to come back\n", stderr);
  stalled = true;
  return kNoFrame;
}
}  // namespace

bool initFrameCycle(unsigned granted) {
  stk::Stk::setSampleRate(static_cast<stk::StkFloat>(app.sampleRate));
  if (!adoptBlockSize(granted)) return false;
  makeHannWindow(app.hannWindow, static_cast<std::uint32_t>(app.frameSize));
  if (app.lpc == nullptr) app.lpc = Lpc::create();
  return true;
}

void setFrameAnalysisSource(FrameAnalysisSource source, void* context) {
  analysisSource = source;
  analysisContext = context;
}

void releaseFrameCycle() {
  delete app.lpc;
  app.lpc = nullptr;
  resetBlockExchange();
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
    if (!takeNextBlock(app.frameBuffer + h, deadline)) return giveUp();
    std::memcpy(app.overlapTail + h, app.frameBuffer + h, half);  // before any emphasis
  } else {
    std::lock_guard<std::mutex> lock(exchangeMutex);
    std::memcpy(app.frameBuffer, app.inputBlock, static_cast<std::size_t>(n) * sizeof(float));
  }
  stalled = false;
  std::memset(app.outputBlock, 0, static_cast<std::size_t>(n) * sizeof(float));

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
  applyMidiPitch(gain, pitch);
  app.lastFrameGain = gain;
  app.lpc->synthesize(app.outputBlock, n, app.coefficients, app.lpcOrder, gain,
                      pitch / app.pitchFactor, !app.impulseTrain);
  if (app.emphasisEnabled) deEmphasis(app.outputBlock, n, kEmphasis);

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
  return pitch;
}

#include "cycle/frame_cycle.h"

#include <Stk.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/block_exchange.h"
#include "cycle/stream_keeper.h"
#include "dsp/emphasis.h"
#include "dsp/fft.h"
#include "dsp/lpc.h"
#include "midi/midi_pitch.h"
#include "state/app_state.h"

namespace {
constexpr float kEmphasis = 0.5f;

using Clock = std::chrono::steady_clock;

bool stalled = false;        // a cycle has given up (and said so) and no block has come since
bool delivered = false;      // a block has come since the stream (re)started
Clock::time_point firstBlockAt{};            // the first block after it
Clock::time_point lastBlockAt = Clock::now();  // the latest block (or the start)

float giveUp() {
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
  return true;
}

void releaseFrameCycle() {
  delete app.lpc;
  app.lpc = nullptr;
  resetBlockExchange();
  resetStreamKeeper();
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
  }
  blockArrived();
  std::memset(app.outputBlock, 0, static_cast<std::size_t>(n) * sizeof(float));

  if (app.emphasisEnabled) preEmphasis(app.frameBuffer, n, kEmphasis);
  float gain = 0.0f;
  float pitch = 0.0f;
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

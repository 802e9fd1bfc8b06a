/*
 * Drives the audio callback and the frame cycle by turns on one thread, so each period runs to its
 * end before the next begins.
 */
#include "offline_stream.h"

#include <Stk.h>

#include <algorithm>
#include <cstring>

#include "app/app_state.h"
#include "audio_stream.h"
#include "dsp/lpc.h"
#include "frame_cycle.h"

bool initOfflineStream(unsigned blockSize) {
  stk::Stk::setSampleRate(static_cast<stk::StkFloat>(app.sampleRate));
  if (!adoptBlockSize(blockSize)) return false;
  if (app.lpc == nullptr) app.lpc = Lpc::create();
  return true;
}

unsigned offlineBlockSize() {
  return static_cast<unsigned>(app.olaEnabled ? exchange.blockSize : app.frameSize);
}

float runOfflineBlock(const float* captured, float* played) {
  const unsigned frames = offlineBlockSize();
  // audioCallback overwrites its buffer with the output, so the capture is copied first and
  // `captured` stays intact unless both are one array.
  if (played != captured) std::memcpy(played, captured, frames * sizeof(float));
  audioCallback(played, frames, nullptr);
  const float pitch = processFrame();
  app.frameReady.store(false, std::memory_order_release);
  return pitch;
}

std::vector<float> runOffline(const std::vector<float>& input) {
  const std::size_t frames = offlineBlockSize();
  if (frames == 0) return {};
  // Rounds up: 1000 samples at 512 per period give (1000 + 511) / 512 = 2 blocks, so 1024 samples
  // come back.
  const std::size_t blocks = (input.size() + frames - 1) / frames;
  std::vector<float> padded(blocks * frames, 0.0f);
  std::copy(input.begin(), input.end(), padded.begin());
  std::vector<float> output(padded.size());
  for (std::size_t b = 0; b < blocks; ++b)
    runOfflineBlock(padded.data() + b * frames, output.data() + b * frames);
  return output;
}

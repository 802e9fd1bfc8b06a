#include "cycle/stream_keeper.h"

#include <cstdio>

#include "audio/audio_device.h"
#include "audio/block_exchange.h"
#include "cycle/frame_cycle.h"
#include "cycle/rate_follower.h"
#include "state/app_state.h"
#include "state/limits.h"

namespace {

unsigned reportedSize = 0;  // the refused size whose line was printed
bool down = false;          // the stream was lost and is not running again yet
std::chrono::steady_clock::time_point lastAttempt{};

bool fits(unsigned size) {
  const BlockSizeRange range = blockSizeRange(app.olaEnabled);
  return size >= range.smallest && size <= range.largest;
}

}  // namespace

bool followBlockSizeChange() {
  const unsigned size = refusedBlockSize();
  if (size == 0 || size == reportedSize) return false;
  if (!fits(size)) {
    reportedSize = size;
    adoptBlockSize(size);  // says why it does not fit; changes nothing
    return false;
  }
  if (!initFrameCycle(size)) return false;
  reportedSize = 0;
  std::fprintf(stderr, "vokari: the audio device now gives blocks of %u samples\n", size);
  return true;
}

bool keepStreamAlive() {
  if (audioStreamLost()) down = true;
  if (!down) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastAttempt < kReopenInterval) return false;
  lastAttempt = now;
  unsigned granted = 0;
  const unsigned rateBefore = app.sampleRate;  // a server back at another rate is adopted
  if (!reopenAudio(granted)) return false;
  if (!fits(granted)) {
    if (granted != reportedSize) adoptBlockSize(granted);
    reportedSize = granted;
    return false;
  }
  reportedSize = 0;
  if (!initFrameCycle(granted) || !restartAudio()) return false;
  followedRate(rateBefore);
  down = false;
  frameCycleStreamStarted();
  return true;
}

void resetStreamKeeper() {
  reportedSize = 0;
  down = false;
  lastAttempt = {};
}

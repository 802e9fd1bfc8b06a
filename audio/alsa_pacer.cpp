/*
 * Picks the stream loop's next step from three frame counts, and separately tracks the capture's
 * surplus over a window of callbacks to shed lasting delay.
 */
#include "audio/alsa_pacer.h"

#include <algorithm>

AlsaPacing pacingForBlock(std::size_t block) {
  // Zero would divide by zero in trimWindow.
  block = std::max<std::size_t>(block, 1);
  AlsaPacing p;
  p.block = block;
  p.target = std::min<std::size_t>(block / 2, 512);
  p.low = std::max<std::size_t>(block / 8, 1);
  p.minGap = block / 2;
  p.backlog = 2 * block;
  p.keep = block / 8;
  p.trimAbove = block / 4;
  p.stuck = 2 * block;
  p.trimWindow = static_cast<int>(std::max<std::size_t>(16, 65536 / block));  // 65536 frames, 16 callbacks at least
  return p;
}

AlsaStep AlsaPacer::next(std::size_t captured, std::size_t queued, std::size_t sinceLast) const {
  const bool hasBlock = captured >= p_.block;
  const bool runningLow = queued < p_.low;
  // Tested before a low playback, so the surplus shrinks first: with blocks of 1024, from 3073
  // captured frames.
  if (captured > p_.block + p_.backlog) return AlsaStep::DropBlock;
  if (runningLow) return hasBlock ? AlsaStep::Callback : AlsaStep::Silence;
  if (hasBlock && sinceLast >= p_.stuck) return AlsaStep::Callback;
  if (!hasBlock || queued > p_.target || sinceLast < p_.minGap) return AlsaStep::Wait;
  return AlsaStep::Callback;
}

void AlsaPacer::noteCapture(std::size_t frames) { largestPiece_ = std::max(largestPiece_, frames); }

std::size_t AlsaPacer::trimAfterCallback(std::size_t left) {
  least_ = seen_ == 0 ? left : std::min(least_, left);
  if (++seen_ < p_.trimWindow) return 0;
  const std::size_t keep = std::max(p_.keep, largestPiece_);
  // With blocks of 1024 and a largest piece of 300, keep is 300 and above 428, so a least of 500
  // drops 200.
  const std::size_t above = std::max(p_.trimAbove, keep + p_.keep);
  seen_ = 0;
  largestPiece_ = 0;
  return least_ > above ? least_ - keep : 0;
}

void AlsaPacer::restart() {
  // least_ needs no reset: at seen_ 0 the next callback overwrites it.
  seen_ = 0;
  largestPiece_ = 0;
}

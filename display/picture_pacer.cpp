/*
 * Decides when a picture is asked for and how long the timer may wait before looking again. due()
 * records a frame only when it agrees, so a refused frame stays pending and nextLookMilliseconds()
 * can see it waiting.
 */
#include "display/picture_pacer.h"

#include <algorithm>

bool PicturePacer::due(std::int64_t newest, std::uint32_t generation, Clock::time_point now) {
  if (!visible_ || newest < 0) return false;
  if (askedBefore_ && newest == asked_ && generation == generation_) return false;
  if (askedBefore_ && now - askedAt_ < kMinPictureInterval) return false;
  askedBefore_ = true;
  asked_ = newest;
  generation_ = generation;
  askedAt_ = now;
  return true;
}

int PicturePacer::nextLookMilliseconds(std::int64_t newest, std::uint32_t generation,
                                       Clock::time_point now) const {
  if (!visible_) return kHiddenTimerMilliseconds;
  const bool waiting = newest >= 0 && askedBefore_ &&
                       (newest != asked_ || generation != generation_);
  if (!waiting) return kTimerMilliseconds;
  const auto left = askedAt_ + kMinPictureInterval - now;
  // Asked 5 ms ago, 11667 us are left, rounded up to 12 ms; an overdue picture gives 1 ms.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<long long>(ms, 1, kTimerMilliseconds * 8));
}

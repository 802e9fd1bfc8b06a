#include "display/picture_pacer.h"

bool PicturePacer::due(std::int64_t newest, std::uint32_t generation, Clock::time_point now) {
  if (!visible_ || newest < 0) return false;
  if (newest == asked_ && generation == generation_) return false;
  if (now - askedAt_ < kMinPictureInterval) return false;
  asked_ = newest;
  generation_ = generation;
  askedAt_ = now;
  return true;
}

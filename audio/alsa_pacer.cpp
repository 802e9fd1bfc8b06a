#include "audio/alsa_pacer.h"

#include <algorithm>

AlsaPacing pacingForBlock(std::size_t block) {
  block = std::max<std::size_t>(block, 1);
  AlsaPacing p;
  p.block = block;
  p.target = block / 2;
  p.low = std::max<std::size_t>(block / 8, 1);
  p.minGap = block / 2;
  p.backlog = 2 * block;
  return p;
}

AlsaStep AlsaPacer::next(std::size_t captured, std::size_t queued, std::size_t sinceLast) const {
  const bool hasBlock = captured >= p_.block;
  const bool runningLow = queued < p_.low;
  if (captured > p_.block + p_.backlog) return AlsaStep::DropBlock;
  if (runningLow) return hasBlock ? AlsaStep::Callback : AlsaStep::Silence;
  if (!hasBlock || queued > p_.target || sinceLast < p_.minGap) return AlsaStep::Wait;
  return AlsaStep::Callback;
}

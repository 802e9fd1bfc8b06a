/*
 * Copies a whole set of player settings into one atomic per field and back. Relaxed order makes
 * each field whole by itself but not the set: a load() that overlaps a store() can return some new
 * fields beside old ones, so no reader may rely on two fields changing together.
 */
#include "engine/playing_parameters.h"

void PlayingParameters::store(const PlayingSettings& s) {
  setSynth(s.synth);
  detuneCents_.store(s.detuneCents, std::memory_order_relaxed);
  bendRange_.store(s.bendRange, std::memory_order_relaxed);
  attackMs_.store(s.attackMs, std::memory_order_relaxed);
  releaseMs_.store(s.releaseMs, std::memory_order_relaxed);
  glideMs_.store(s.glideMs, std::memory_order_relaxed);
  // Stored as its integer value; load() casts it back unchecked, so only valid enum values may be
  // put in.
  priority_.store(static_cast<std::int32_t>(s.priority), std::memory_order_relaxed);
  channel_.store(s.channel, std::memory_order_relaxed);
  setFormantShift(s.formantShift);
  sibilanceDb_.store(s.sibilanceDb, std::memory_order_relaxed);
  gateDb_.store(s.gateDb, std::memory_order_relaxed);
}

PlayingSettings PlayingParameters::load() const {
  PlayingSettings s;
  s.synth = static_cast<SynthWave>(synth_.load(std::memory_order_relaxed));
  s.detuneCents = detuneCents_.load(std::memory_order_relaxed);
  s.bendRange = bendRange_.load(std::memory_order_relaxed);
  s.attackMs = attackMs_.load(std::memory_order_relaxed);
  s.releaseMs = releaseMs_.load(std::memory_order_relaxed);
  s.glideMs = glideMs_.load(std::memory_order_relaxed);
  s.priority = static_cast<NotePriority>(priority_.load(std::memory_order_relaxed));
  s.channel = channel_.load(std::memory_order_relaxed);
  s.formantShift = formantShift_.load(std::memory_order_relaxed);
  s.sibilanceDb = sibilanceDb_.load(std::memory_order_relaxed);
  s.gateDb = gateDb_.load(std::memory_order_relaxed);
  return s;
}

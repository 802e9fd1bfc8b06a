/*
 * Copies the whole set of parameters to and from the atomics, one field at a time. A load() that
 * runs during a store() may therefore return some new values beside old ones, and a field added to
 * EngineSettings must be added to both methods.
 */
#include "engine/engine_parameters.h"

void EngineParameters::store(const EngineSettings& s) {
  setOrder(s.order);
  setPitchFactor(s.pitchFactor);
  setImpulseTrain(s.impulseTrain);
  setEmphasis(s.emphasis);
  setInstrument(s.instrument);
  setVoices(s.voices);
  setConsonants(s.consonants);
  setGainDb(s.gainDb);
  setMatchLevel(s.matchLevel);
  setCarrier(s.carrier);
  setMidiPitch(s.midiPitch);
  setMidiPort(s.midiPort);
}

EngineSettings EngineParameters::load() const {
  EngineSettings s;
  s.order = order_.load(std::memory_order_relaxed);
  s.pitchFactor = pitchFactor_.load(std::memory_order_relaxed);
  s.impulseTrain = impulseTrain_.load(std::memory_order_relaxed);
  s.emphasis = emphasis_.load(std::memory_order_relaxed);
  s.instrument = instrument_.load(std::memory_order_relaxed);
  s.voices = voices_.load(std::memory_order_relaxed);
  s.consonants = consonants_.load(std::memory_order_relaxed);
  s.gainDb = gainDb_.load(std::memory_order_relaxed);
  s.matchLevel = matchLevel_.load(std::memory_order_relaxed);
  s.carrier = carrier_.load(std::memory_order_relaxed);
  s.midiPitch = midiPitch_.load(std::memory_order_relaxed);
  // Acquire pairs with the release in setMidiPort(): whoever sees the pointer also sees the port's
  // set-up.
  s.midiPort = midiPort_.load(std::memory_order_acquire);
  return s;
}

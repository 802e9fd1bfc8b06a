// The player's settings beside the engine's own: the built-in synth, how the keyboard is
// played (voices' priority, channel, wheel range, attack, release, glide), the formant
// shift, the sibilance let through and the gate. As EngineParameters: one atomic each,
// set from any thread, read by the engine once per block.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/synth_oscillator.h"
#include "midi/note_player.h"

// The gate's and the sibilance's "off".
constexpr float kLevelOff = -1000.0f;

struct PlayingSettings {
  SynthWave synth = SynthWave::None;   // None: no built-in synth
  float detuneCents = 15.0f;           // the supersaw's outer saws, 0 ... 100
  float bendRange = 0.0f;              // semitones at full bend, 0: the classic wheel
  float attackMs = 2.0f;               // 0 ... 10000, every MIDI note
  float releaseMs = 20.0f;
  float glideMs = 0.0f;
  NotePriority priority = NotePriority::Last;
  std::int32_t channel = 0;            // 1 ... 16; 0 every channel
  float formantShift = 0.0f;           // semitones, -12 ... 12
  float sibilanceDb = kLevelOff;       // the voice's band above 4 kHz on unpitched frames
  float gateDb = kLevelOff;            // frames below this level (dBFS RMS) silent
};

class PlayingParameters {
 public:
  PlayingParameters() { store(PlayingSettings{}); }
  // Any thread; allocates nothing.
  void store(const PlayingSettings& s);
  PlayingSettings load() const;

  void setSynth(SynthWave v) { synth_.store(static_cast<std::int32_t>(v), std::memory_order_relaxed); }
  void setFormantShift(float v) { formantShift_.store(v, std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> synth_{0};
  std::atomic<float> detuneCents_{15.0f};
  std::atomic<float> bendRange_{0.0f};
  std::atomic<float> attackMs_{2.0f};
  std::atomic<float> releaseMs_{20.0f};
  std::atomic<float> glideMs_{0.0f};
  std::atomic<std::int32_t> priority_{0};
  std::atomic<std::int32_t> channel_{0};
  std::atomic<float> formantShift_{0.0f};
  std::atomic<float> sibilanceDb_{kLevelOff};
  std::atomic<float> gateDb_{kLevelOff};
};

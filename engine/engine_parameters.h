// What the GUI (keys) and the command line change while the engine runs, read by the
// engine once per block. Every field is an atomic of its own: a writer on any thread sets
// one value, and the engine's next block sees it; nothing here locks or waits.
#pragma once

#include <atomic>
#include <cstdint>

class MidiInPort;

// A plain copy of the parameters, as one block reads them.
struct EngineSettings {
  std::int32_t order = 30;           // 1 ... kMaxLpcOrder
  float pitchFactor = 1.0f;          // > 0; the pitch period is divided by it
  bool impulseTrain = false;         // impulses instead of the glottal pulse (classic)
  bool emphasis = false;             // pre-emphasis before the analysis, de-emphasis after
  bool instrument = false;           // band-limited pulses at exact periods, even level
  std::int32_t voices = 1;           // notes held at once, 1 ... 16
  std::int32_t consonants = -1;      // 1 on, 0 off, -1 with the instrument or carrier only
  float gainDb = 0.0f;               // on what is played
  bool matchLevel = false;           // each played block's RMS follows the input's
  bool carrier = false;              // the second input replaces the excitation
  bool midiPitch = false;            // pitch and loudness from the keyboard
  MidiInPort* midiPort = nullptr;    // where the keyboard's messages wait (or none)
};

class EngineParameters {
 public:
  EngineParameters() { store(EngineSettings{}); }

  // Every value at once (set-up, tests). Any thread.
  void store(const EngineSettings& s);
  // The values as one block uses them. Any thread; allocates nothing.
  EngineSettings load() const;

  // One value each. Any thread; one atomic store.
  void setOrder(std::int32_t v) { order_.store(v, std::memory_order_relaxed); }
  void setPitchFactor(float v) { pitchFactor_.store(v, std::memory_order_relaxed); }
  void setImpulseTrain(bool v) { impulseTrain_.store(v, std::memory_order_relaxed); }
  void setEmphasis(bool v) { emphasis_.store(v, std::memory_order_relaxed); }
  void setInstrument(bool v) { instrument_.store(v, std::memory_order_relaxed); }
  void setVoices(std::int32_t v) { voices_.store(v, std::memory_order_relaxed); }
  void setConsonants(std::int32_t v) { consonants_.store(v, std::memory_order_relaxed); }
  void setGainDb(float v) { gainDb_.store(v, std::memory_order_relaxed); }
  void setMatchLevel(bool v) { matchLevel_.store(v, std::memory_order_relaxed); }
  void setCarrier(bool v) { carrier_.store(v, std::memory_order_relaxed); }
  void setMidiPitch(bool v) { midiPitch_.store(v, std::memory_order_relaxed); }
  // The port must be fully set up before it is handed over, and outlive the engine's use
  // of it (release here, acquire in load()).
  void setMidiPort(MidiInPort* port) { midiPort_.store(port, std::memory_order_release); }

 private:
  std::atomic<std::int32_t> order_{30};
  std::atomic<float> pitchFactor_{1.0f};
  std::atomic<bool> impulseTrain_{false};
  std::atomic<bool> emphasis_{false};
  std::atomic<bool> instrument_{false};
  std::atomic<std::int32_t> voices_{1};
  std::atomic<std::int32_t> consonants_{-1};
  std::atomic<float> gainDb_{0.0f};
  std::atomic<bool> matchLevel_{false};
  std::atomic<bool> carrier_{false};
  std::atomic<bool> midiPitch_{false};
  std::atomic<MidiInPort*> midiPort_{nullptr};
};

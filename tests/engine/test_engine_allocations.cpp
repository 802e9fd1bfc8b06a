// process() allocates nothing after prepare(): every predictor order the 'p' and 'o' keys
// reach (changing between blocks), every excitation (the classic glottal pulse and
// impulses, the instrument, chords and single notes from a MIDI port, the carrier), with
// and without emphasis, level matching, output gain and kept consonants, in both modes and
// with the tracker driving the synthesis. Every operator new of the program is counted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "tests/engine/engine_driver.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/speech.h"

namespace {

constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

struct Excitation {
  const char* name;
  EngineSettings settings;
};

std::vector<Excitation> excitations(MidiInPort* port) {
  std::vector<Excitation> all;
  EngineSettings s;
  all.push_back({"classic glottal", s});
  s.impulseTrain = true;
  all.push_back({"classic impulses", s});
  s = EngineSettings{};
  s.instrument = true;
  all.push_back({"instrument", s});
  s = EngineSettings{};
  s.midiPort = port;
  s.midiPitch = true;
  all.push_back({"classic, one note from the keyboard", s});
  s.consonants = 1;
  all.push_back({"classic, one note, consonants kept", s});
  s = EngineSettings{};
  s.midiPort = port;
  s.midiPitch = true;
  s.voices = 4;
  all.push_back({"classic chords", s});
  s.instrument = true;
  s.voices = 16;
  all.push_back({"instrument chords of 16", s});
  s = EngineSettings{};
  s.carrier = true;
  all.push_back({"carrier", s});
  s.consonants = 0;
  all.push_back({"carrier, consonants off", s});
  return all;
}

TEST(EngineAllocations, ProcessAllocatesNothingAfterPrepare) {
  const std::vector<float> speech = loadSpeech("hts1a", 22050);
  std::vector<float> carrier(kMaxFrameSize), played(kMaxFrameSize);
  for (int i = 0; i < kMaxFrameSize; ++i) carrier[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.07f * i);
  // A port without a device whose buffer the test fills itself, as vokari-render does.
  MidiInPort port;
  ASSERT_TRUE(port.messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage)));
  const std::vector<Excitation> all = excitations(&port);

  struct Engine {
    const char* name;
    bool ola;
    bool tracker;
    unsigned block;
  };
  for (const Engine& e : {Engine{"overlap-add", true, false, 1024}, Engine{"direct", false, false, 2048},
                          Engine{"overlap-add, tracker drives", true, true, 512},
                          Engine{"direct, tracker drives", false, true, 1024}}) {
    SCOPED_TRACE(e.name);
    FrameEngine engine;
    EngineConfig config;
    config.trackerDrivesSynthesis = e.tracker;
    engine_driver::prepare(engine, e.ola, 22050, config, e.block);
    const int b = engine.blockSize();
    long long allocations = 0;
    std::string where;
    std::size_t at = 0;
    int blocks = 0;
    auto block = [&](const char* what) {
      if (at + static_cast<std::size_t>(b) > speech.size()) at = 0;
      const long long before = allocationCount();
      engine.process(speech.data() + at, carrier.data(), played.data(), b);
      const long long made = allocationCount() - before;
      if (made != 0 && where.empty()) where = what;
      allocations += made;
      at += static_cast<std::size_t>(b);
      ++blocks;
    };
    for (const Excitation& x : all) {
      for (bool emphasis : {false, true}) {
        for (bool match : {false, true}) {
          EngineSettings s = x.settings;
          s.emphasis = emphasis;
          s.matchLevel = match;
          s.gainDb = match ? -6.0f : 0.0f;
          engine.parameters().store(s);
          // Keys pressed and released between blocks, a wheel moved.
          const MidiMessage keys[] = {pack(0x90, 48, 90), pack(0x90, 55, 80), pack(0x90, 64, 100),
                                      pack(0xE0, 0, 100), pack(0x80, 55, 0), pack(0x90, 72, 127)};
          port.messages.put(keys, 6);
          // 'p' from 1 up to 100, then 'o' back down: a new order each block.
          for (int order = 1; order <= kMaxLpcOrder; order += 3) {
            engine.parameters().setOrder(order);
            block(x.name);
          }
          port.messages.put(keys + 4, 2);
          for (int order = kMaxLpcOrder; order >= 1; order -= 7) {
            engine.parameters().setOrder(order);
            block(x.name);
          }
        }
      }
    }
    // The built-in synth (each wave, a chord, the wheel) and the formant shift.
    const MidiMessage chord[] = {pack(0x90, 36, 90), pack(0x90, 60, 80), pack(0x90, 96, 100), pack(0xE0, 127, 127)};
    for (SynthWave wave : {SynthWave::Saw, SynthWave::Square, SynthWave::Pulse, SynthWave::Supersaw, SynthWave::None}) {
      PlayingSettings p;
      p.synth = wave;
      p.formantShift = wave == SynthWave::None ? -12.0f : 3.0f;
      p.bendRange = 2.0f;
      p.glideMs = 30.0f;
      engine.playing().store(p);
      EngineSettings s = all.front().settings;
      s.midiPort = &port;
      s.midiPitch = true;
      s.voices = 4;
      engine.parameters().store(s);
      port.messages.put(chord, 4);
      for (int k = 0; k < 4; ++k) engine.scheduleMidi(100 * k, chord[k]);
      for (int order = 1; order <= kMaxLpcOrder; order += 9) {
        engine.parameters().setOrder(order);
        block(synthWaveName(wave));
      }
    }
    engine.playing().store(PlayingSettings{});
    // The odd block size the server may hand over: silence, nothing allocated.
    {
      const long long before = allocationCount();
      engine.process(speech.data(), nullptr, played.data(), b / 2);
      allocations += allocationCount() - before;
    }
    EXPECT_EQ(allocations, 0) << "first in " << where;
    EXPECT_GT(blocks, 500);
    EXPECT_EQ(engine.framesDone(), blocks);
  }
}

// The counter itself counts: a prepare allocates (the predictor, the ring).
TEST(EngineAllocations, TheCounterSeesPrepare) {
  const long long before = allocationCount();
  FrameEngine engine;
  engine_driver::prepare(engine, true);
  EXPECT_GT(allocationCount() - before, 0);
}

}  // namespace

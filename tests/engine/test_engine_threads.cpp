// The engine among threads. Several engines in one process share nothing: two fed
// different inputs on two threads play exactly what each plays alone. And the hand-overs
// between threads hold through the production API on both sides with no ordering supplied
// by the test: the snapshot ring (a writer publishing frames whose every value is a
// function of the frame's number, a reader checking every value of every copy it reports
// whole) and the parameters (a thread storing settings and handing over a MIDI port while
// the engine's thread plays). Built with -DVOKARI_SANITIZE=thread these are the race
// checks of the hand-overs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame_engine.h"
#include "engine/frame_snapshots.h"
#include "midi/midi_in_port.h"
#include "midi/midi_pitch.h"
#include "tests/engine/engine_driver.h"
#include "tests/support/speech.h"

namespace {

constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

// A value every frame number and index give exactly (a float with 16 significant bits).
float value(std::int64_t number, int i, int salt) {
  return static_cast<float>((number * 7919 + i * 31 + salt * 977) % 65536) / 65536.0f;
}

// ---- several engines ----

struct Voice {
  bool ola;
  EngineSettings settings;
  std::vector<float> input;
  std::vector<MidiMessage> keys;  // put into the engine's own port before the first block
};

struct Heard {
  std::vector<float> played;
  std::vector<float> frames;  // every snapshot's samples, residue and coefficients
};

Heard playAlone(const Voice& v) {
  FrameEngine engine;
  engine_driver::prepare(engine, v.ola);
  MidiInPort port;
  EngineSettings s = v.settings;
  if (!v.keys.empty()) {
    EXPECT_TRUE(port.messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage)));
    port.messages.put(v.keys.data(), static_cast<std::uint32_t>(v.keys.size()));
    s.midiPort = &port;
    s.midiPitch = true;
  }
  engine.parameters().store(s);
  const int b = engine.blockSize();
  Heard h;
  h.played.resize(v.input.size() / static_cast<std::size_t>(b) * static_cast<std::size_t>(b));
  FrameSnapshot snap;
  for (std::size_t at = 0; at < h.played.size(); at += static_cast<std::size_t>(b)) {
    engine.process(v.input.data() + at, nullptr, h.played.data() + at, b);
    EXPECT_TRUE(engine.snapshots().read(engine.snapshots().newest(), snap));
    h.frames.insert(h.frames.end(), snap.samples, snap.samples + snap.frameSize);
    h.frames.insert(h.frames.end(), snap.residue, snap.residue + snap.frameSize);
    h.frames.insert(h.frames.end(), snap.coefficients, snap.coefficients + snap.order);
  }
  return h;
}

TEST(SeveralEngines, TwoEnginesOnTwoThreadsPlayWhatEachPlaysAlone) {
  Voice a, b;
  a.ola = true;
  a.input = loadSpeech("hts1a", 22050);
  a.settings.order = 24;
  a.settings.matchLevel = true;
  b.ola = false;
  b.input = loadSpeech("forig", 22050);
  b.settings.emphasis = true;
  b.settings.instrument = true;
  b.settings.voices = 3;
  b.settings.gainDb = -3.0f;
  b.keys = {pack(0x90, 48, 90), pack(0x90, 55, 80), pack(0x90, 64, 100)};
  const Heard aloneA = playAlone(a);
  const Heard aloneB = playAlone(b);
  ASSERT_NE(aloneA.played, aloneB.played);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Heard togetherA, togetherB;
    std::thread ta([&] { togetherA = playAlone(a); });
    std::thread tb([&] { togetherB = playAlone(b); });
    ta.join();
    tb.join();
    EXPECT_EQ(togetherA.played, aloneA.played);
    EXPECT_EQ(togetherA.frames, aloneA.frames);
    EXPECT_EQ(togetherB.played, aloneB.played);
    EXPECT_EQ(togetherB.frames, aloneB.frames);
  }
}

// ---- the snapshot ring ----

// The writer publishes `count` frames into a ring of three; the reader, meanwhile, copies
// the newest and the oldest it can and checks every value of each copy reported whole.
TEST(SnapshotHandOver, EveryCopyReportedWholeIsTheFramePublished) {
  constexpr int kFrameSize = 64, kOrder = 12, kCapacity = 3;
  constexpr std::int64_t kCount = 200000;
  FrameSnapshots ring;
  ring.allocate(kCapacity, kFrameSize);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    FrameSnapshot h;
    std::vector<float> samples(kFrameSize), residue(kFrameSize), coefficients(kOrder);
    for (std::int64_t k = 0; k < kCount; ++k) {
      for (int i = 0; i < kFrameSize; ++i) samples[i] = value(k, i, 0), residue[i] = value(k, i, 1);
      for (int i = 0; i < kOrder; ++i) coefficients[i] = value(k, i, 2);
      h.number = k;
      h.start = 5 * k;
      h.frameSize = kFrameSize;
      h.order = kOrder;
      h.sampleRate = 22050;
      h.pitch = value(k, 0, 3);
      h.analysedPitch = value(k, 0, 4);
      h.gain = value(k, 0, 5);
      h.trackedF0 = value(k, 0, 6);
      ring.publish(h, samples.data(), residue.data(), coefficients.data());
    }
    done.store(true);
  });
  long whole = 0, torn = 0, bad = 0;
  std::thread reader([&] {
    FrameSnapshot s;
    auto check = [&](std::int64_t k) {
      if (k < 0) return;
      if (!ring.read(k, s)) {
        ++torn;
        return;
      }
      ++whole;
      bool ok = s.number == k && s.start == 5 * k && s.frameSize == kFrameSize && s.order == kOrder &&
                s.sampleRate == 22050u && s.pitch == value(k, 0, 3) && s.analysedPitch == value(k, 0, 4) &&
                s.gain == value(k, 0, 5) && s.trackedF0 == value(k, 0, 6);
      for (int i = 0; i < kFrameSize; ++i) ok = ok && s.samples[i] == value(k, i, 0) && s.residue[i] == value(k, i, 1);
      for (int i = 0; i < kOrder; ++i) ok = ok && s.coefficients[i] == value(k, i, 2);
      bad += !ok;
    };
    while (!done.load()) {
      check(ring.newest());
      check(ring.oldest());
    }
    check(ring.newest());
  });
  writer.join();
  reader.join();
  std::fprintf(stderr, "%ld copies whole, %ld not, %ld wrong\n", whole, torn, bad);
  EXPECT_EQ(bad, 0);
  EXPECT_GT(whole, 100);
  EXPECT_EQ(ring.newest(), kCount - 1);
  EXPECT_EQ(ring.oldest(), kCount - kCapacity);
  // Frames the ring no longer holds, or not yet: no copy.
  FrameSnapshot s;
  EXPECT_FALSE(ring.read(kCount - kCapacity - 1, s));
  EXPECT_FALSE(ring.read(kCount, s));
  EXPECT_TRUE(ring.read(kCount - kCapacity, s));
}

// What the writer did before publishing a frame is visible to a reader that copied the
// frame whole: a plain (not atomic) value per frame, written just before publish() and
// read after read() says the copy is whole, orders nothing of its own, so under
// ThreadSanitizer only the ring's own release (publish) and acquire (read) keep the two
// from racing. A ring whose orders are relaxed races here.
TEST(SnapshotHandOver, WhatTheWriterDidBeforePublishingIsSeenByAReaderOfTheFrame) {
  constexpr int kFrameSize = 16, kCapacity = 4;
  constexpr std::int64_t kCount = 20000;
  FrameSnapshots ring;
  ring.allocate(kCapacity, kFrameSize);
  // One plain value per frame, never written again, so a correct ring leaves no race.
  std::vector<std::int64_t> beforePublish(static_cast<std::size_t>(kCount), -1);
  std::atomic<bool> done{false};
  // Frames the reader has finished with. The writer keeps within the ring's reach of it,
  // so that every frame is read even when the reader's thread starts late; relaxed, so
  // it orders nothing.
  std::atomic<std::int64_t> readUpTo{0};
  std::thread writer([&] {
    FrameSnapshot h;
    std::vector<float> samples(kFrameSize, 0.25f), residue(kFrameSize, 0.5f);
    for (std::int64_t k = 0; k < kCount; ++k) {
      while (k - readUpTo.load(std::memory_order_relaxed) >= kCapacity - 1) std::this_thread::yield();
      beforePublish[static_cast<std::size_t>(k)] = 7 * k + 1;
      h.number = k;
      h.frameSize = kFrameSize;
      h.order = 0;
      ring.publish(h, samples.data(), residue.data(), nullptr);
    }
    done.store(true, std::memory_order_relaxed);  // ends the loop only; orders no data
  });
  long whole = 0, wrong = 0;
  std::thread reader([&] {
    FrameSnapshot s;
    // Frames in turn, each copied as soon as it is there; one the writer has lapped is
    // skipped for the oldest still held.
    std::int64_t k = 0;
    while (k < kCount && !(done.load(std::memory_order_relaxed) && ring.newest() < k)) {
      if (ring.read(k, s)) {
        ++whole;
        if (s.number != k || beforePublish[static_cast<std::size_t>(k)] != 7 * k + 1) ++wrong;
        readUpTo.store(++k, std::memory_order_relaxed);
      } else {
        k = std::max(k, ring.oldest());
        std::this_thread::yield();
      }
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(wrong, 0);
  // The writer waits for the reader, and a frame is only rewritten a lap later: every
  // frame is read once, whole.
  EXPECT_EQ(whole, kCount);
}

// The same through the engine: its thread plays blocks whose samples are a function of the
// block's number (direct mode, no emphasis: the snapshot holds the block itself) into a ring
// of three frames while a reader checks every whole copy.
TEST(SnapshotHandOver, TheEnginesFramesReachAReaderWhole) {
  FrameEngine engine;
  EngineConfig config;
  config.snapshotSeconds = 0.02;  // 3 frames of 256 at 22050 Hz
  engine_driver::prepare(engine, false, 22050, config, 256);
  ASSERT_EQ(engine.snapshots().capacity(), 3);
  constexpr int kBlocks = 6000;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<float> in(256), out(256);
    for (int k = 0; k < kBlocks; ++k) {
      for (int i = 0; i < 256; ++i) in[static_cast<std::size_t>(i)] = value(k, i, 0) - 0.5f;
      engine.process(in.data(), nullptr, out.data(), 256);
    }
    done.store(true);
  });
  long whole = 0, bad = 0, badCount = 0;
  std::int64_t lastSeen = -1;
  std::thread reader([&] {
    const FrameSnapshots& ring = engine.snapshots();
    FrameSnapshot s;
    while (!done.load() || lastSeen < kBlocks - 1) {
      const std::int64_t k = ring.newest();
      if (k < 0 || !ring.read(k, s)) continue;
      ++whole;
      bool ok = s.number == k && s.start == 256 * k && s.frameSize == 256 && !s.overlapAdd && s.order == 30;
      for (int i = 0; i < 256; ++i) ok = ok && s.samples[i] == value(k, i, 0) - 0.5f;
      bad += !ok;
      if (k < lastSeen) ++bad;  // the newest never goes back
      lastSeen = k;
      // Frame k is published after the count reached k and before it reaches k + 1; a count
      // read now covers every frame before the newest seen.
      const std::int64_t counted = engine.framesDone();
      if (counted < k) ++badCount;
      if (ring.newest() < counted - 1) ++badCount;
    }
  });
  audio.join();
  reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(badCount, 0);
  EXPECT_GT(whole, 10);
  EXPECT_EQ(engine.framesDone(), kBlocks);
}

// ---- the parameters ----

// A control thread builds a MIDI port, fills it with a note and hands it over with
// setMidiPort while the engine's thread plays; it also turns the order and the pitch
// factor meanwhile. The engine's thread sees the port whole (its buffer set up, the note
// in it: the note's period is played), and every order a frame used was one stored.
TEST(ParameterHandOver, APortHandedOverIsSeenWhole) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    FrameEngine engine;
    engine_driver::prepare(engine, true, 22050, EngineConfig{}, 256);
    engine.parameters().setMidiPitch(true);  // no port yet: the voice's own pitch
    std::unique_ptr<MidiInPort> port;
    std::atomic<bool> handed{false};
    std::thread control([&] {
      port = std::make_unique<MidiInPort>();
      if (!port->messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage))) return;
      const MidiMessage note = pack(0x90, 69, 100);  // 22050 / 440: a period of 50
      port->messages.put(&note, 1);
      engine.parameters().setOrder(20 + round);
      engine.parameters().setMidiPort(port.get());
      handed.store(true, std::memory_order_relaxed);  // for the loop's end only
      for (int i = 0; i < 200; ++i) {
        engine.parameters().setOrder(10 + i % 40);
        engine.parameters().setPitchFactor(1.0f + static_cast<float>(i % 3));
      }
      engine.parameters().setOrder(33);
    });
    const std::vector<float> tone = [] {
      std::vector<float> x(256);
      for (int i = 0; i < 256; ++i) x[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>((i % 97) < 48 ? 1 : -1);
      return x;
    }();
    std::vector<float> out(256);
    int badOrders = 0, noted = 0, blocks = 0;
    while (blocks < 5000) {
      engine.process(tone.data(), nullptr, out.data(), 256);
      ++blocks;
      const FrameResult& f = engine.lastFrame();
      if (f.order != 30 && (f.order < 10 || f.order > 49)) ++badOrders;
      if (f.pitch == 50.0f) ++noted;
      if (noted > 0 && handed.load(std::memory_order_relaxed) && blocks > 200) break;
    }
    control.join();
    engine.process(tone.data(), nullptr, out.data(), 256);
    EXPECT_EQ(badOrders, 0);
    EXPECT_GT(noted, 0) << "the note in the handed port was never played";
    EXPECT_EQ(engine.lastFrame().order, 33);
    EXPECT_EQ(engine.lastFrame().pitch, 50.0f);
    EXPECT_EQ(engine.parameters().load().midiPort, port.get());
  }
}

}  // namespace

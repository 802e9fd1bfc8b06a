// The MIDI service over RtMidi, for real: a private JACK server (tests/env/headless), our
// own JACK MIDI keyboard, and the service's callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/capture_stderr.h"
#include "tests/clients/jack_midi_sender.h"
#include "midi/midi_service.h"

namespace {

struct Event {
  std::uint32_t kind;
  std::uintptr_t param1;
  bool operator==(const Event&) const = default;
};

// What a test's callback saw (the test may lock; the program's callback never does).
struct Log {
  std::mutex mutex;
  std::vector<Event> events;
  std::vector<Event> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(events);
  }
  // Waits until `n` events have arrived or `limit` passes.
  bool waitFor(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (events.size() >= n) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

void logEvent(MidiInHandle, std::uint32_t kind, std::uintptr_t instance, std::uintptr_t param1,
              std::uintptr_t) {
  auto* log = reinterpret_cast<Log*>(instance);
  std::lock_guard<std::mutex> lock(log->mutex);
  log->events.push_back({kind, param1});
}

constexpr std::uintptr_t pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

// Two JACK periods at the private server's 1024 frames / 22050 Hz, with room to spare.
void letCyclesPass() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

TEST(MidiService, NoInputPortMeansNoDeviceQuietly) {
  ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "run under tests/env/headless";
  Log log;
  MidiInHandle handle = nullptr;
  CaptureStderr err;
  EXPECT_NE(midiInOpen(&handle, 0, logEvent, reinterpret_cast<std::uintptr_t>(&log),
                       CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  const std::string printed = err.text();
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(printed.find("RtMidi"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Midi"), std::string::npos) << printed;
}

TEST(MidiService, DeliversEachShortMessageBetweenStartAndReset) {
  JackMidiSender keys;
  ASSERT_TRUE(keys.open("keys"));
  Log log;
  const auto instance = reinterpret_cast<std::uintptr_t>(&log);
  MidiInHandle handle = nullptr;
  EXPECT_EQ(midiInOpen(&handle, 1, logEvent, instance, CALLBACK_FUNCTION), MMSYSERR_BADDEVICEID);
  ASSERT_EQ(midiInOpen(&handle, 0, logEvent, instance, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(log.take(), (std::vector<Event>{Event{MIM_OPEN, 0}}));

  // Not started yet: nothing is delivered.
  ASSERT_TRUE(keys.send({0x90, 1, 1}));
  ASSERT_TRUE(keys.waitSent());
  letCyclesPass();
  EXPECT_TRUE(log.take().empty());

  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  const std::vector<std::vector<std::uint8_t>> sent = {
      {0x90, 69, 64},  {0xFE},  {0xE3, 0x7F, 0x7F}, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
      {0xF8},          {0xC5, 10}, {0x8F, 69, 0},   {0x9A, 60, 127}};
  for (const auto& m : sent) {
    ASSERT_TRUE(m.size() <= 6);
    switch (m.size()) {
      case 1: ASSERT_TRUE(keys.send({m[0]})); break;
      case 2: ASSERT_TRUE(keys.send({m[0], m[1]})); break;
      case 3: ASSERT_TRUE(keys.send({m[0], m[1], m[2]})); break;
      default: ASSERT_TRUE(keys.send({m[0], m[1], m[2], m[3], m[4], m[5]})); break;
    }
  }
  const std::vector<Event> expected = {
      {MIM_DATA, pack(0x90, 69, 64)}, {MIM_DATA, pack(0xE3, 0x7F, 0x7F)}, {MIM_DATA, pack(0xF8)},
      {MIM_DATA, pack(0xC5, 10)},     {MIM_DATA, pack(0x8F, 69, 0)},      {MIM_DATA, pack(0x9A, 60, 127)}};
  ASSERT_TRUE(keys.waitSent());
  EXPECT_TRUE(log.waitFor(expected.size()));
  letCyclesPass();  // anything extra (active sensing, sysex) would arrive by now
  EXPECT_EQ(log.take(), expected);

  ASSERT_EQ(midiInReset(handle), MMSYSERR_NOERROR);
  ASSERT_TRUE(keys.send({0x90, 2, 2}));
  ASSERT_TRUE(keys.waitSent());
  letCyclesPass();
  EXPECT_TRUE(log.take().empty());

  ASSERT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(log.take(), (std::vector<Event>{Event{MIM_CLOSE, 0}}));
  ASSERT_TRUE(keys.send({0x90, 3, 3}));
  ASSERT_TRUE(keys.waitSent());
  letCyclesPass();
  EXPECT_TRUE(log.take().empty());
}

// What the opener did between midiInOpen and midiInStart (a port sets up its buffer there)
// is seen by the callback on the service's own thread: a plain value set just before
// midiInStart, read by the callback of the first message. The callback and the test share
// only relaxed atomics, which order nothing, so under ThreadSanitizer a start that orders
// nothing races on the value.
struct OpenerState {
  int value = 0;  // not atomic on purpose
  std::atomic<int> seen{-1};
  std::atomic<int> messages{0};
};

void readSetUp(MidiInHandle, std::uint32_t kind, std::uintptr_t instance, std::uintptr_t, std::uintptr_t) {
  auto* s = reinterpret_cast<OpenerState*>(instance);
  if (kind != MIM_DATA) return;
  if (s->messages.fetch_add(1, std::memory_order_relaxed) == 0)
    s->seen.store(s->value, std::memory_order_relaxed);
}

TEST(MidiService, WhatWasSetUpBeforeTheStartIsSeenByTheCallback) {
  JackMidiSender keys;
  ASSERT_TRUE(keys.open("keys"));
  OpenerState setUp;
  MidiInHandle handle = nullptr;
  ASSERT_EQ(midiInOpen(&handle, 0, readSetUp, reinterpret_cast<std::uintptr_t>(&setUp), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  setUp.value = 42;
  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  ASSERT_TRUE(keys.send({0x90, 60, 100}));
  ASSERT_TRUE(keys.waitSent());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (setUp.messages.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(setUp.messages.load(), 1);
  EXPECT_EQ(setUp.seen.load(), 42);
}

}  // namespace

// The port's one-writer / one-reader path with a real second thread playing the MIDI
// driver. Built with ThreadSanitizer (tests/midi.cmake), which fails the run on any data
// race between the driver callback and MidiInPort::read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "tests/midi/fake_midi_service.h"
#include "midi/midi_in_port.h"

namespace {

// A sequence number spread over the three bytes; the status byte stays a note-on (never
// 0xFE, so the callback keeps all of them).
constexpr MidiMessage numbered(std::uint32_t i) {
  return (0x90 | (i & 0xF)) | ((i >> 4) & 0xFF) << 8 | ((i >> 12) & 0xFF) << 16;
}

// The writer stays less than a lap ahead, so every message must arrive, whole and in order.
TEST(MidiInPortThreads, EveryMessageArrivesInOrder) {
  fake_midi::reset();
  MidiInPort port;
  ASSERT_TRUE(port.open(0));
  constexpr std::uint32_t kCount = 200000;
  std::atomic<std::uint32_t> consumed{0};
  std::thread driver([&] {
    for (std::uint32_t i = 0; i < kCount; ++i) {
      while (i - consumed.load(std::memory_order_acquire) >= MidiInPort::kBufferMessages / 2)
        std::this_thread::yield();
      fake_midi::deliver(MIM_DATA, numbered(i));
    }
  });
  std::uint32_t next = 0;
  std::uint32_t wrong = 0;
  while (next < kCount) {
    MidiMessage m = 0;
    if (port.read(m) == 0) {
      std::this_thread::yield();
      continue;
    }
    if (m != numbered(next)) ++wrong;
    consumed.store(++next, std::memory_order_release);
  }
  driver.join();
  EXPECT_EQ(wrong, 0u);
  MidiMessage m = 0;
  EXPECT_EQ(port.read(m), 0u);
}

// A writer that laps the reader loses messages by the overwrite rule; that must stay a
// well-defined loss (no race, no crash), and the port must be usable afterwards.
TEST(MidiInPortThreads, LappingWriterStaysDefined) {
  fake_midi::reset();
  MidiInPort port;
  ASSERT_TRUE(port.open(0));
  constexpr std::uint32_t kCount = 100000;
  std::atomic<bool> done{false};
  std::thread driver([&] {
    for (std::uint32_t i = 0; i < kCount; ++i) fake_midi::deliver(MIM_DATA, numbered(i));
    done.store(true, std::memory_order_release);
  });
  std::uint32_t read = 0;
  std::uint32_t notNoteOn = 0;
  while (!done.load(std::memory_order_acquire)) {
    MidiMessage m = 0;
    if (port.read(m) == 1) {
      ++read;
      if ((m & 0xF0) != 0x90) ++notNoteOn;  // even a torn record is made of note-on bytes
    }
  }
  driver.join();
  MidiMessage m = 0;
  while (port.read(m) == 1) ++read;
  EXPECT_LE(read, kCount);
  EXPECT_EQ(notNoteOn, 0u);
  fake_midi::deliver(MIM_DATA, numbered(5));
  ASSERT_EQ(port.read(m), 1u);
  EXPECT_EQ(m, numbered(5));
}

}  // namespace

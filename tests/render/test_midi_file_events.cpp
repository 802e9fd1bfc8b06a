// MIDI files of our own making, byte by byte: which messages come out, at which input
// sample, through tempo changes, several tracks and time-code division.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "render/midi_file_events.h"
#include "tests/support/speech.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void variableLength(Bytes& out, std::uint32_t v) {
  Bytes groups = {static_cast<std::uint8_t>(v & 0x7F)};
  while (v >>= 7) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
  out.insert(out.end(), groups.begin(), groups.end());
}

struct TrackEvent {
  std::uint32_t delta;
  Bytes bytes;
};

Bytes track(const std::vector<TrackEvent>& events) {
  Bytes body;
  for (const auto& e : events) {
    variableLength(body, e.delta);
    body.insert(body.end(), e.bytes.begin(), e.bytes.end());
  }
  for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) body.push_back(b);  // end of track
  Bytes out = {'M', 'T', 'r', 'k'};
  const std::uint32_t n = static_cast<std::uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::string midiFile(int format, std::uint16_t division, const std::vector<Bytes>& tracks) {
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format), 0,
               static_cast<std::uint8_t>(tracks.size()), static_cast<std::uint8_t>(division >> 8),
               static_cast<std::uint8_t>(division & 0xFF)};
  for (const auto& t : tracks) out.insert(out.end(), t.begin(), t.end());
  const std::string path = scratchPath(".mid");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                              static_cast<std::streamsize>(out.size()));
  return path;
}

Bytes tempo(std::uint32_t microsecondsPerQuarter) {
  return {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsecondsPerQuarter >> 16),
          static_cast<std::uint8_t>(microsecondsPerQuarter >> 8),
          static_cast<std::uint8_t>(microsecondsPerQuarter)};
}

MidiMessage pack(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
  return static_cast<MidiMessage>(status | d1 << 8 | d2 << 16);
}

std::vector<TimedMidiMessage> load(const std::string& path, double rate) {
  std::vector<TimedMidiMessage> events;
  std::string error;
  EXPECT_TRUE(loadMidiFileEvents(path, rate, events, error)) << error;
  unlink(path.c_str());
  return events;
}

void expectEvents(const std::vector<TimedMidiMessage>& got,
                  const std::vector<TimedMidiMessage>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].sample, want[i].sample) << i;
    EXPECT_EQ(got[i].message, want[i].message) << i << std::hex << " " << got[i].message;
  }
}

TEST(MidiFileEvents, NoteOnAndBendOfOneTrackAtTheDefaultTempo) {
  // 480 ticks per quarter at the default 120 per minute: a tick is 1/960 s.
  const std::string path = midiFile(0, 480, {track({
      {0, {0x90, 60, 100}},
      {0, {0xB0, 7, 90}},           // a controller: not fed
      {480, {0x93, 64, 80}},        // any channel
      {240, {0x80, 64, 0}},         // note-off: fed (it releases like a velocity-0 note-on)
      {240, {0xE0, 0, 80}},         // bend
      {120, {0x93, 64, 0}},         // note-on with velocity 0
      {1, {64, 0}},                 // running status: another velocity-0 note-on
      {0, {0xF0, 0x03, 1, 2, 0xF7}},  // sysex: not fed
  })});
  const double rate = 22050;
  expectEvents(load(path, rate), {
      {0, pack(0x90, 60, 100)},
      {11025, pack(0x93, 64, 80)},                   // 0.5 s
      {16537, pack(0x80, 64, 0)},                    // 0.75 s: 16537.5, floored
      {22050, pack(0xE0, 0, 80)},                    // 1.0 s
      {24806, pack(0x93, 64, 0)},                    // 1.125 s: 24806.25, floored
      {24829, pack(0x93, 64, 0)},                    // tick 1081
  });
}

TEST(MidiFileEvents, TracksShareTheTempoMapOfAFormatOneFile) {
  // Tempo in track 0 (60 per minute, then 240 per minute from tick 960), notes and a bend
  // in the other tracks.
  const std::string path = midiFile(1, 480, {
      track({{0, tempo(1000000)}, {960, tempo(250000)}}),
      track({{480, {0x90, 69, 64}}, {960, {0x90, 69, 0}}}),
      track({{960, {0xE1, 0x7F, 0x7F}}, {0, {0x90, 72, 127}}}),
  });
  const double rate = 8000;
  expectEvents(load(path, rate), {
      {8000, pack(0x90, 69, 64)},      // tick 480: 1 s
      {16000, pack(0xE1, 0x7F, 0x7F)}, // tick 960: 2 s; the lower track first on a tie
      {16000, pack(0x90, 72, 127)},
      {18000, pack(0x90, 69, 0)},      // tick 1440: 2 s + 480 ticks at 1/1920 s = 2.25 s
  });
}

TEST(MidiFileEvents, TimeCodeDivisionTicksAtAFixedRate) {
  // 25 frames per second, 40 ticks per frame: 1000 ticks per second, tempo ignored.
  const std::string path = midiFile(0, 0xE728, {track({
      {0, tempo(2000000)},
      {500, {0x90, 60, 1}},
      {1500, {0xE0, 0, 64}},
  })});
  expectEvents(load(path, 44100), {{22050, pack(0x90, 60, 1)}, {88200, pack(0xE0, 0, 64)}});
}

TEST(MidiFileEvents, UnreadableFilesGiveOneLineOfReason) {
  std::vector<TimedMidiMessage> events;
  std::string error;
  EXPECT_FALSE(loadMidiFileEvents("/nonexistent/tune.mid", 22050, events, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find('\n'), std::string::npos);

  const std::string text = scratchPath(".mid");
  { std::ofstream(text) << "MThd but not really a MIDI file at all\n"; }
  error.clear();
  EXPECT_FALSE(loadMidiFileEvents(text, 22050, events, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find('\n'), std::string::npos);
  unlink(text.c_str());
}

}  // namespace

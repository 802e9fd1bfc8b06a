// bench_midi_file: reading a MIDI file of 200 000 tempo changes, each followed by a note
// (the goal: under 1 s; the reader once took 73.8 s, a linear tempo lookup per message).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "render/midi_file_events.h"

// Builds the whole file in memory and times only the parse, so neither disk nor construction
// counts; the exit status is 1 on a failed read or when the goal is missed.
int main() {
  constexpr int kChanges = 200000;
  std::vector<std::uint8_t> track;
  for (int i = 0; i < kChanges; ++i) {
    // Runs from 400000 to 499900 microseconds a quarter note, so neighbouring changes always
    // differ; 400000 goes out as 06 1A 80, high byte first.
    const std::uint32_t tempo = 400000 + static_cast<std::uint32_t>(i % 1000) * 100;
    for (std::uint8_t b : {0x00, 0xFF, 0x51, 0x03}) track.push_back(b);
    track.push_back(static_cast<std::uint8_t>(tempo >> 16));
    track.push_back(static_cast<std::uint8_t>(tempo >> 8));
    track.push_back(static_cast<std::uint8_t>(tempo));
    for (std::uint8_t b : {0x01, 0x90, 0x3C, 0x40}) track.push_back(b);
  }
  for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
  // Format 0, one track, 0x01E0 = 480 ticks a quarter note.
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const std::uint32_t n = static_cast<std::uint32_t>(track.size());
  // The chunk length is big-endian: 200000 * 11 + 4 = 2200004 bytes, written 00 21 91 C4.
  for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(n >> s));
  file.insert(file.end(), track.begin(), track.end());
  std::vector<TimedMidiMessage> events;
  std::string error;
  const auto began = std::chrono::steady_clock::now();
  const bool ok = parseMidiFileEvents(file, 22050.0, events, error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // Only the notes are expected as events, one per tempo change.
  if (!ok || events.size() != kChanges) {
    std::fprintf(stderr, "bench_midi_file: the file was not read: %s\n", error.c_str());
    return 1;
  }
  std::printf("bench_midi_file: %d tempo changes and notes read in %.3f s (goal: under 1 s)\n", kChanges, seconds);
  return seconds < 1.0 ? 0 : 1;
}

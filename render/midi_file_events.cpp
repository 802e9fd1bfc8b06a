#include "render/midi_file_events.h"

#include <MidiFileIn.h>
#include <Stk.h>

#include <algorithm>
#include <cmath>

namespace {

struct TempoChange {
  std::uint64_t tick;
  double secondsPerTick;
};

struct TickedMessage {
  std::uint64_t tick;
  unsigned track;
  MidiMessage message;
};

// Seconds at `tick` under a tempo map sorted by tick (the first entry at tick 0).
double secondsAt(const std::vector<TempoChange>& map, std::uint64_t tick) {
  double seconds = 0.0;
  for (std::size_t i = 0; i < map.size() && map[i].tick < tick; ++i) {
    const std::uint64_t end = i + 1 < map.size() ? std::min(map[i + 1].tick, tick) : tick;
    seconds += static_cast<double>(end - map[i].tick) * map[i].secondsPerTick;
  }
  return seconds;
}

}  // namespace

bool loadMidiFileEvents(const std::string& path, double sampleRate,
                        std::vector<TimedMidiMessage>& events, std::string& error) {
  events.clear();
  // STK would print its errors and warnings itself; we report them in one line.
  stk::Stk::showWarnings(false);
  stk::Stk::printErrors(false);
  try {
    stk::MidiFileIn file(path);
    const unsigned tracks = file.getNumberOfTracks();
    const int division = file.getDivision();
    const bool timeCode = (division & 0x8000) != 0;
    if (!timeCode && division <= 0) {
      error = "the file's time division is 0";
      return false;
    }
    const bool sharedTempo = file.getFileFormat() != 2;

    std::vector<TickedMessage> messages;
    std::vector<std::vector<TempoChange>> tempo(tracks);
    std::vector<unsigned char> event;
    for (unsigned t = 0; t < tracks; ++t) {
      // A time-code file ticks at a fixed rate; otherwise 120 beats per minute until told.
      const double initial = timeCode ? file.getTickSeconds(t) : 0.5 / division;
      tempo[t].push_back({0, initial});
      std::uint64_t tick = 0;
      for (;;) {
        const unsigned long delta = file.getNextEvent(&event, t);
        if (event.empty()) break;
        tick += delta;
        const unsigned char status = event[0];
        if (status == 0xFF && event.size() >= 6 && event[1] == 0x51 && !timeCode) {
          const double microseconds = (event[3] << 16) | (event[4] << 8) | event[5];
          tempo[t].push_back({tick, microseconds * 1e-6 / division});
        } else if (((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90 || (status & 0xF0) == 0xE0) &&
                   event.size() >= 3) {
          messages.push_back({tick, t,
                              static_cast<MidiMessage>(status) |
                                  static_cast<MidiMessage>(event[1] & 0x7F) << 8 |
                                  static_cast<MidiMessage>(event[2] & 0x7F) << 16});
        }
      }
    }

    std::vector<TempoChange> shared;
    if (sharedTempo) {
      for (const auto& m : tempo)
        for (std::size_t i = 1; i < m.size(); ++i) shared.push_back(m[i]);
      std::stable_sort(shared.begin(), shared.end(),
                       [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
      shared.insert(shared.begin(), tempo[0].front());
    }
    // Merge the tracks by time; equal times keep the order of the file.
    std::vector<std::pair<double, MidiMessage>> timed;
    timed.reserve(messages.size());
    for (const auto& m : messages)
      timed.push_back({secondsAt(sharedTempo ? shared : tempo[m.track], m.tick), m.message});
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    events.reserve(timed.size());
    for (const auto& [seconds, message] : timed) {
      const double at = std::floor(seconds * sampleRate);
      events.push_back({at >= 9.0e18 ? static_cast<std::int64_t>(9.0e18) : static_cast<std::int64_t>(at),
                        message});
    }
    return true;
  } catch (stk::StkError& e) {
    error = e.getMessage();
    // STK's messages start with the class name and may hold new lines.
    std::replace(error.begin(), error.end(), '\n', ' ');
    return false;
  }
}

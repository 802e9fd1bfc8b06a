/*
 * Reads a standard MIDI file into messages stamped with sample positions. parse() checks the
 * header, then readTrack() collects each track's messages and tempo changes in ticks. Only when
 * all tracks are read are ticks turned into seconds, since a tempo change in one track can apply
 * to the others, and then into samples. The public functions turn exceptions into an error text
 * and leave `events` empty on failure.
 */
#include "render/midi_file_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <new>

namespace {

// From `tick` on, each tick lasts `secondsPerTick`, until the next entry in the map.
struct TempoChange {
  std::uint64_t tick;
  double secondsPerTick;
  double seconds = 0.0;  // at `tick`, filled in by buildTempoMap
};

// A message before its time is known; `track` picks the tempo map in format 2, where each track
// has its own.
struct TickedMessage {
  std::uint64_t tick;
  unsigned track;
  MidiMessage message;
};

// Fills in each change's time from the ones before it: the map sorted by tick, its first
// entry at tick 0.
void buildTempoMap(std::vector<TempoChange>& map) {
  // At 480 ticks per beat and 0.5 s per beat, a change at tick 960 gets the time 1.0 s.
  for (std::size_t i = 1; i < map.size(); ++i)
    map[i].seconds = map[i - 1].seconds +
                     static_cast<double>(map[i].tick - map[i - 1].tick) * map[i - 1].secondsPerTick;
}

// Seconds at `tick` under a built map: the last change at or before it, by binary search.
double secondsAt(const std::vector<TempoChange>& map, std::uint64_t tick) {
  // Finds the first change after `tick`, so the entry before it applies; of several changes at one
  // tick, the last wins.
  auto after = std::upper_bound(map.begin(), map.end(), tick,
                                [](std::uint64_t t, const TempoChange& c) { return t < c.tick; });
  const TempoChange& c = *std::prev(after);  // map[0] is at tick 0
  return c.seconds + static_cast<double>(tick - c.tick) * c.secondsPerTick;
}

// A reader over the file's bytes that refuses to run past `end`.
struct Cursor {
  const std::uint8_t* at;
  const std::uint8_t* end;
  bool byte(std::uint8_t& b) {
    if (at >= end) return false;
    b = *at++;
    return true;
  }
  bool skip(std::uint64_t n) {
    // Compares with the bytes left instead of moving first, so `at` never passes `end`, however
    // large `n` is.
    if (n > static_cast<std::uint64_t>(end - at)) return false;
    at += n;
    return true;
  }
  // A variable-length quantity: at most four bytes of seven bits.
  bool quantity(std::uint32_t& v) {
    // The high bit says that another byte follows: 0x81 0x48 gives 1 * 128 + 72 = 200. A fourth
    // byte with that bit still set is refused.
    v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b = 0;
      if (!byte(b)) return false;
      v = (v << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
};

// Does no bounds check, so the caller must have made sure of the bytes; 07 A1 20 gives 500000.
std::uint32_t bigEndian(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// One track's events: its notes and bends into `messages`, its tempo changes into `tempo`
// (after the initial entry). False with `error` set on a malformed event.
bool readTrack(Cursor c, unsigned track, bool timeCode, int division, std::vector<TickedMessage>& messages,
               std::vector<TempoChange>& tempo, std::string& error) {
  const std::string where = "track " + std::to_string(track + 1) + ": ";
  std::uint64_t tick = 0;
  std::uint8_t running = 0;  // the last channel status, for running status
  while (c.at < c.end) {
    std::uint32_t delta = 0;
    if (!c.quantity(delta)) {
      error = where + "an event's time runs past the end of the track";
      return false;
    }
    // File times are relative to the previous event. The sum is 64 bits wide because many 28-bit
    // steps could overflow 32, and events that are skipped below still advance it.
    tick += delta;
    std::uint8_t status = 0;
    if (!c.byte(status)) {
      error = where + "the track ends after an event's time";
      return false;
    }
    if (status == 0xFF) {
      std::uint8_t type = 0;
      std::uint32_t length = 0;
      // The length is checked here, so the skip below cannot fail and `data` can be read up to
      // `length`.
      if (!c.byte(type) || !c.quantity(length) || length > static_cast<std::uint64_t>(c.end - c.at)) {
        error = where + "a meta event runs past the end of the track";
        return false;
      }
      const std::uint8_t* data = c.at;
      c.skip(length);
      if (type == 0x2F) return true;  // end of track
      if (type == 0x51) {
        if (length != 3) {
          error = where + "a tempo change holds " + std::to_string(length) + " bytes instead of 3";
          return false;
        }
        const double microseconds = bigEndian(data, 3);
        // Microseconds per beat become seconds per tick: 500000 at division 480 gives 0.5 / 480,
        // about 1.04 ms. Time-code files keep their fixed tick, so the change is checked but not
        // stored.
        if (!timeCode) tempo.push_back({tick, microseconds * 1e-6 / division});
      }
      // Meta and system exclusive events cancel running status; a data byte right after one is an
      // error.
      running = 0;
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      std::uint32_t length = 0;
      if (!c.quantity(length) || !c.skip(length)) {
        error = where + "a system exclusive message runs past the end of the track";
        return false;
      }
      running = 0;
      continue;
    }
    // 0xF7 and 0xFF were handled above, so this catches the other system messages, whose length is
    // not given in the file.
    if (status > 0xF0) {
      error = where + "a status byte 0x" + [&] {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", status);
        return std::string(hex);
      }() + " that a file cannot hold";
      return false;
    }
    std::uint8_t data[2] = {0, 0};
    int have = 0;
    if (status < 0x80) {
      if (running == 0) {
        error = where + "a data byte where a status byte belongs";
        return false;
      }
      // Under running status the byte just read is already the first data byte, and the last
      // channel status applies again: 90 3C 64, then after a time 3E 64, makes two note-ons.
      data[have++] = status;
      status = running;
    }
    running = status;
    const int kind = status & 0xF0;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    // Kinds that are not kept must still be read in full, or the next event would start in the
    // wrong place.
    const int needed = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    while (have < needed)
      if (!c.byte(data[have++])) {
        error = where + "a message runs past the end of the track";
        return false;
      }
    // Keeps note-off, note-on and pitch bend, with the status in the lowest byte: 90 3C 64 becomes
    // 0x643C90, the layout PluginEngine::receiveMidi() builds too.
    if (kind == 0x80 || kind == 0x90 || kind == 0xE0)
      messages.push_back({tick, track,
                          static_cast<MidiMessage>(status) | static_cast<MidiMessage>(data[0] & 0x7F) << 8 |
                              static_cast<MidiMessage>(data[1] & 0x7F) << 16});
  }
  return true;  // a track without its end-of-track event: what it holds still counts
}

bool parse(const std::vector<std::uint8_t>& bytes, double sampleRate, std::vector<TimedMidiMessage>& events,
           std::string& error) {
  Cursor c{bytes.data(), bytes.data() + bytes.size()};
  // Fourteen bytes cover the chunk id, its length and the three 16-bit fields, so the fixed
  // offsets below stay inside the file. The size is tested before the id is read.
  if (bytes.size() < 14 || bigEndian(bytes.data(), 4) != 0x4D546864 /* MThd */) {
    error = "not a standard MIDI file (no MThd header)";
    return false;
  }
  const std::uint32_t headerLength = bigEndian(bytes.data() + 4, 4);
  const unsigned format = bigEndian(bytes.data() + 8, 2);
  const unsigned tracks = bigEndian(bytes.data() + 10, 2);
  const unsigned division = bigEndian(bytes.data() + 12, 2);
  if (headerLength < 6) {
    error = "the MIDI header is " + std::to_string(headerLength) + " bytes long instead of 6";
    return false;
  }
  if (format > 2) {
    error = "MIDI file format " + std::to_string(format) + " is not one of 0, 1 and 2";
    return false;
  }
  if (tracks == 0 || (format == 0 && tracks != 1)) {
    error = "a format " + std::to_string(format) + " MIDI file with " + std::to_string(tracks) + " tracks";
    return false;
  }
  const bool timeCode = (division & 0x8000) != 0;
  double tickSeconds = 0.0;
  if (timeCode) {
    // The high byte is the negated frame rate: 0xE728 means 25 frames of 40 ticks, so a tick lasts
    // 1 ms. A rate of 29 stands for 29.97.
    const int frames = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
    const int ticksPerFrame = static_cast<int>(division & 0xFF);
    if (frames <= 0 || ticksPerFrame == 0) {
      error = "the file's time-code division is 0";
      return false;
    }
    tickSeconds = 1.0 / ((frames == 29 ? 29.97 : frames) * ticksPerFrame);
  } else if (division == 0) {
    error = "the file's time division is 0";
    return false;
  }
  c.skip(8);
  // Skips the length the header states, not a fixed 6, so a longer header is stepped over.
  if (!c.skip(headerLength)) {
    error = "the MIDI header runs past the end of the file";
    return false;
  }

  std::vector<TickedMessage> messages;
  std::vector<std::vector<TempoChange>> tempo(tracks);
  unsigned track = 0;
  while (track < tracks) {
    if (c.end - c.at < 8) {
      error = "the file holds " + std::to_string(track) + " of the " + std::to_string(tracks) +
              " tracks its header announces";
      return false;
    }
    const std::uint32_t id = bigEndian(c.at, 4);
    const std::uint32_t length = bigEndian(c.at + 4, 4);
    c.skip(8);
    if (length > static_cast<std::uint64_t>(c.end - c.at)) {
      error = "a chunk of " + std::to_string(length) + " bytes runs past the end of the file";
      return false;
    }
    const Cursor chunk{c.at, c.at + length};
    c.skip(length);
    // `track` is not advanced here: only MTrk chunks count towards the number the header
    // announces.
    if (id != 0x4D54726B /* MTrk */) continue;  // chunks of other kinds are skipped
    // A time-code file ticks at a fixed rate; otherwise 120 beats per minute until told.
    tempo[track].push_back({0, timeCode ? tickSeconds : 0.5 / division});
    // The map already holds its entry at tick 0, so secondsAt() finds a change for every tick,
    // even in a track without tempo events.
    if (!readTrack(chunk, track, timeCode, static_cast<int>(division), messages, tempo[track], error)) return false;
    ++track;
  }

  // Format 0 and 1 share one tempo map (from every track); format 2's tracks keep their own.
  const bool sharedTempo = format != 2;
  std::vector<TempoChange> shared;
  if (sharedTempo) {
    // The initial entry is the same in each track, so one copy is enough. It stays out of the
    // sort; a change at tick 0 lands behind it and therefore takes effect.
    shared.push_back(tempo[0].front());
    for (const auto& m : tempo) shared.insert(shared.end(), m.begin() + 1, m.end());
    std::stable_sort(shared.begin() + 1, shared.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    buildTempoMap(shared);
  } else {
    for (auto& m : tempo) buildTempoMap(m);
  }
  // Merge the tracks by time; equal times keep the order of the file.
  std::vector<std::pair<double, MidiMessage>> timed;
  timed.reserve(messages.size());
  for (const auto& m : messages)
    timed.push_back({secondsAt(sharedTempo ? shared : tempo[m.track], m.tick), m.message});
  // Messages were collected track by track, so a stable sort puts those at equal times in track
  // order, and within a track in event order.
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  events.reserve(timed.size());
  for (const auto& [seconds, message] : timed) {
    // Rounds down to the sample the time falls in. The cap lies just below the largest 64-bit
    // integer, because converting a larger double would be undefined.
    const double at = std::floor(seconds * sampleRate);
    events.push_back(
        {at >= 9.0e18 ? static_cast<std::int64_t>(9.0e18) : static_cast<std::int64_t>(at), message});
  }
  return true;
}

}  // namespace

bool parseMidiFileEvents(const std::vector<std::uint8_t>& bytes, double sampleRate,
                         std::vector<TimedMidiMessage>& events, std::string& error) {
  events.clear();
  try {
    if (parse(bytes, sampleRate, events, error)) return true;
  } catch (const std::bad_alloc&) {
    error = "the file is too large to read";
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "the file cannot be read";
  }
  events.clear();
  // Keeps the error text on one line.
  std::replace(error.begin(), error.end(), '\n', ' ');
  return false;
}

bool loadMidiFileEvents(const std::string& path, double sampleRate,
                        std::vector<TimedMidiMessage>& events, std::string& error) {
  // Cleared here as well, because the failures below return before parseMidiFileEvents() can do
  // it.
  events.clear();
  std::vector<std::uint8_t> bytes;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "cannot open the file";
      return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      error = "error reading the file";
      return false;
    }
  } catch (...) {
    error = "the file cannot be read";
    return false;
  }
  return parseMidiFileEvents(bytes, sampleRate, events, error);
}

// The note-on, note-off and pitch-bend messages of a standard MIDI file, each with the input sample
// at which it sounds, for the frame cycle's MIDI pitch steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/midi_message.h"

struct TimedMidiMessage {
  std::int64_t sample;  // index of the input sample at the message's time (floor)
  MidiMessage message;  // status | data1 << 8 | data2 << 16
};

// Reads the standard MIDI file `path` whole: the header and every chunk and event checked
// against the file's bytes (nothing read beyond them), every track, tempo changes applied (format 0 and 1
// share one tempo map, format 2 tracks keep their own), note-off (0x8n), note-on (0x9n) and
// pitch-bend (0xEn) messages of any channel, in time order (ties keep file order, lower track first).
// The tempo map is built once; each message's time is found by binary search.
// False with `error` set (one line) when the file cannot be read or is malformed.
// Allocates; any thread (no shared state).
bool loadMidiFileEvents(const std::string& path, double sampleRate,
                        std::vector<TimedMidiMessage>& events, std::string& error);

// The same for a file's bytes already in memory.
bool parseMidiFileEvents(const std::vector<std::uint8_t>& bytes, double sampleRate,
                         std::vector<TimedMidiMessage>& events, std::string& error);

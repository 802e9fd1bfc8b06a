// Small files and folders the end-to-end tests make and look at.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The names in `dir` (without "." and ".."); empty when it cannot be read.
std::set<std::string> directoryEntries(const std::string& dir);

// A format-0 standard MIDI file at `path` with one track holding `events` (seconds from the
// start, the message's bytes, in time order), timed in ticks of one millisecond. `division`
// is the header's time division: 0x01F4 (500 ticks per quarter at the default 120 per
// minute) or a time-code division such as 0xE728 (25 frames x 40 ticks); both give 1 ms.
void writeMidiFile(const std::string& path, std::uint16_t division,
                   const std::vector<std::pair<double, std::vector<std::uint8_t>>>& events);

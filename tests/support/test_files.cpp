/*
 * Lists a folder's names and writes a one-track MIDI file. The track is built in memory first,
 * because its chunk header needs the length in bytes before the data.
 */
#include "tests/support/test_files.h"

#include <dirent.h>

#include <cmath>
#include <fstream>

std::set<std::string> directoryEntries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

void writeMidiFile(const std::string& path, std::uint16_t division,
                   const std::vector<std::pair<double, std::vector<std::uint8_t>>>& events) {
  using Bytes = std::vector<std::uint8_t>;
  Bytes body;
  long last = 0;
  for (const auto& [seconds, bytes] : events) {
    // Each time is rounded from the start of the file and the delta taken between rounded ticks,
    // so rounding errors do not add up. Events out of order would make the unsigned delta wrap.
    const long tick = std::lround(seconds * 1000);
    std::uint32_t delta = static_cast<std::uint32_t>(tick - last);
    last = tick;
    // Variable-length quantity: 7 bits a byte, highest group first, the top bit set on all but the
    // last. A delta of 200 becomes 0x81 0x48.
    Bytes groups = {static_cast<std::uint8_t>(delta & 0x7F)};
    while (delta >>= 7) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (delta & 0x7F)));
    body.insert(body.end(), groups.begin(), groups.end());
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  // Delta 0, then the end-of-track meta event that must close a track.
  for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) body.push_back(b);
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division & 0xFF),
                'M', 'T', 'r', 'k'};
  const std::uint32_t size = static_cast<std::uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<std::uint8_t>(size >> s));
  file.insert(file.end(), body.begin(), body.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
}

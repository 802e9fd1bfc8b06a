// Choosing a capture or playback device by what the user typed: an index into the list
// the program prints (--list-devices), or a part of a name that only one device holds.
// Plain C++, no device library.
#pragma once

#include <string>
#include <vector>

// One device as an interface lists it.
struct DeviceEntry {
  std::string name;
  int inputChannels = 0;   // capture
  int outputChannels = 0;  // playback
  unsigned defaultRate = 0;
};

// Finds `wanted` among `devices`: all digits -> that index, which must be a device with
// capture (`capture` true) or playback channels; otherwise the one device with such
// channels whose name holds `wanted` (case-sensitive; a name equal to `wanted` wins over
// names that only contain it). Returns the index, or -1 after writing into `why` one
// sentence that says what was wrong and names every device that would fit ("0 'system'",
// ...). Any thread; allocates only for `why`.
int chooseDevice(const std::vector<DeviceEntry>& devices, const std::string& wanted, bool capture,
                 std::string& why);

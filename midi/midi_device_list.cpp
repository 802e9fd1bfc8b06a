/*
 * Maps device numbers to port indices, keeping the order of the names given.
 */
#include "midi/midi_device_list.h"

std::vector<unsigned> inputDevicePorts(const std::vector<std::string>& portNames, bool isAlsa) {
  std::vector<unsigned> ports;
  for (unsigned i = 0; i < portNames.size(); ++i) {
    // With only port 0 skipped, device 0 is port 1.
    if (isAlsa && portNames[i].find("Midi Through") != std::string::npos) continue;
    ports.push_back(i);
  }
  return ports;
}

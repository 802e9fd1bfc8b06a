// Which of a MIDI service's input ports count as vokari's devices 0, 1, ...
#pragma once

#include <string>
#include <vector>

// `portNames` as the service lists its input ports; the result holds, for device
// 0, 1, ..., the index of its port. With `isAlsa`, ALSA's "Midi Through" port is left out:
// it only echoes what other programs send, no keyboard plays into it. Any thread.
std::vector<unsigned> inputDevicePorts(const std::vector<std::string>& portNames, bool isAlsa);

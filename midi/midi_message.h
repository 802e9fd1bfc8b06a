// One MIDI short message as the service delivers it and the port buffers it.
#pragma once

#include <cstdint>

// Least significant byte first: status, data 1, data 2, zero.
using MidiMessage = std::uint32_t;

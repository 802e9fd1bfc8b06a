// A MIDI service for tests: as many input devices as a test says, a log of the calls the
// port makes, and messages delivered on demand (from any one thread) as the service's
// driver thread would.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "midi/midi_service.h"

namespace fake_midi {

// Back to: one device, every operation succeeding, nothing open, empty log.
void reset();

// Devices the service lists; opening a number at or past it gives MMSYSERR_BADDEVICEID.
extern int deviceCount;
// Results the next calls give.
extern std::uint32_t startResult;
// "open 0", "start", "reset", "close" in call order.
extern std::vector<std::string> calls;
// Run inside midiInClose, before the device is gone (to look at the caller's state).
extern std::function<void()> onClose;

// Devices opened and not yet closed.
int openDevices();

// Sends one notification of `kind` to the most recently opened device's callback, as the
// driver thread does; MIM_DATA only while the device is started. False when nothing was
// delivered.
bool deliver(std::uint32_t kind, std::uintptr_t param1, std::uintptr_t param2 = 0);

}  // namespace fake_midi

// The MIDI service inside a plugin: no devices. The host delivers the notes through the
// plugin's event port, so the ports the engine reads are never opened on a device.
#include "midi/midi_service.h"

std::uint32_t midiInOpen(MidiInHandle*, std::uint32_t, MidiInProc, std::uintptr_t, std::uint32_t) {
  return MMSYSERR_BADDEVICEID;
}
std::uint32_t midiInStart(MidiInHandle) { return MMSYSERR_INVALHANDLE; }
std::uint32_t midiInReset(MidiInHandle) { return MMSYSERR_INVALHANDLE; }
std::uint32_t midiInClose(MidiInHandle) { return MMSYSERR_INVALHANDLE; }

// The MIDI input service vokari talks to: a handful of operations shaped like the
// Windows multimedia MIDI input calls (open a device by number with a callback and an
// instance value, start, reset, close; one MIM_DATA notification per complete short
// message). midi_service_rtmidi.cpp provides them over RtMidi (the ALSA sequencer, then
// JACK MIDI); tests link a fake of their own instead.
#pragma once

#include <cstdint>

struct MidiInDevice;                  // one open input device of the service
using MidiInHandle = MidiInDevice*;   // "none" is nullptr

// Called by the service: kind is one of the MIM_ codes below; instance is the value given
// to midiInOpen. For MIM_DATA, param1 holds the short message packed as MidiMessage
// (status | data1 << 8 | data2 << 16) and param2 a time stamp in milliseconds since the
// first message the device received (RtMidi gives only the time between messages).
// MIM_OPEN and MIM_CLOSE arrive on the thread that opens or closes the device, MIM_DATA
// on the service's own thread.
using MidiInProc = void (*)(MidiInHandle deviceHandle, std::uint32_t kind, std::uintptr_t instance,
                            std::uintptr_t param1, std::uintptr_t param2);

// Notification kinds.
constexpr std::uint32_t MIM_OPEN = 961;
constexpr std::uint32_t MIM_CLOSE = 962;
constexpr std::uint32_t MIM_DATA = 963;
constexpr std::uint32_t MIM_LONGDATA = 964;
constexpr std::uint32_t MIM_ERROR = 965;
constexpr std::uint32_t MIM_LONGERROR = 966;

// The only callback flag the service knows: the callback is a function.
constexpr std::uint32_t CALLBACK_FUNCTION = 0x00030000;

// Results.
constexpr std::uint32_t MMSYSERR_NOERROR = 0;
constexpr std::uint32_t MMSYSERR_ERROR = 1;
constexpr std::uint32_t MMSYSERR_BADDEVICEID = 2;
constexpr std::uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr std::uint32_t MMSYSERR_NOMEM = 7;
constexpr std::uint32_t MMSYSERR_INVALFLAG = 10;
constexpr std::uint32_t MMSYSERR_INVALPARAM = 11;

// Opens input device `deviceId` (0 = the first input the service lists) and stores its
// handle in *handle; afterwards `callback` receives every event of the device with
// `instance`. Messages are delivered only between midiInStart and midiInReset/midiInClose.
// MMSYSERR_NOERROR on success; otherwise *handle is left unchanged. Any thread but the
// callback's; may allocate and take a while.
std::uint32_t midiInOpen(MidiInHandle* handle, std::uint32_t deviceId, MidiInProc callback,
                         std::uintptr_t instance, std::uint32_t flags);

// Starts delivery of incoming messages. MMSYSERR_NOERROR on success.
std::uint32_t midiInStart(MidiInHandle handle);

// Stops delivery; the device stays open. MMSYSERR_NOERROR on success.
std::uint32_t midiInReset(MidiInHandle handle);

// Closes the device and frees its handle. Once it has returned no further message reaches
// the callback. MMSYSERR_NOERROR on success.
std::uint32_t midiInClose(MidiInHandle handle);

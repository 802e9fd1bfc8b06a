// One MIDI input device: the service's driver callback appends every incoming short
// message to a lock-free ring buffer, and the GUI thread takes them out one at a time.
#pragma once

#include <cstdint>

#include "midi/midi_message.h"
#include "midi/midi_service.h"
#include "state/ring_buffer.h"

class MidiInPort {
 public:
  // Messages the buffer holds; the 8192nd unread message and later ones overwrite.
  static constexpr std::uint32_t kBufferMessages = 8192;

  MidiInPort() = default;
  ~MidiInPort();  // close(); the buffer frees what it still holds
  MidiInPort(const MidiInPort&) = delete;
  MidiInPort& operator=(const MidiInPort&) = delete;

  // Opens and starts input device `device` (0 = the service's first input), closing this
  // port first if it is open. True when messages are now being buffered. On false the
  // device is either not open or, when only the start failed, open until close() or
  // destruction. GUI thread; allocates the buffer.
  bool open(std::int32_t device);

  // Stops and closes the device, then frees the buffer. False (and nothing done) when the
  // port is closed. GUI thread.
  bool close();

  // Takes the oldest buffered message into `message`: 1, or 0 when none waits (then
  // `message` is not written). GUI thread; never blocks or allocates.
  std::uint32_t read(MidiMessage& message);

  std::int32_t device = 0;         // number last passed to open()
  MidiInHandle handle = nullptr;   // the open device, or none
  RingBuffer messages;             // kBufferMessages records of one MidiMessage each
};

// The driver callback the port opens its device with; `instance` is the MidiInPort.
// Appends each MIM_DATA message except active sensing (status 0xFE) to the port's buffer
// and ignores every other kind. The service's thread: copies four bytes, allocates, locks
// and prints nothing.
void midiInCallback(MidiInHandle deviceHandle, std::uint32_t kind, std::uintptr_t instance,
                    std::uintptr_t param1, std::uintptr_t param2);

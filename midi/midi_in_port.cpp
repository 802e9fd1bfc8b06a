#include "midi/midi_in_port.h"

MidiInPort::~MidiInPort() { close(); }

bool MidiInPort::open(std::int32_t device) {
  if (handle) close();  // messages still buffered are discarded
  this->device = device;
  if (midiInOpen(&handle, static_cast<std::uint32_t>(device), midiInCallback,
                 reinterpret_cast<std::uintptr_t>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
    return false;  // the service left handle none
  // Delivery starts only with midiInStart, so the callback cannot meet the buffer
  // before it has storage.
  if (!messages.init(kBufferMessages, sizeof(MidiMessage))) {
    close();
    return false;
  }
  return midiInStart(handle) == MMSYSERR_NOERROR;
}

bool MidiInPort::close() {
  if (!handle) return false;
  midiInReset(handle);
  midiInClose(handle);
  handle = nullptr;
  // Only now: once midiInClose has returned the callback no longer writes the buffer.
  messages.release();
  return true;
}

std::uint32_t MidiInPort::read(MidiMessage& message) { return messages.get(&message, 1); }

void midiInCallback(MidiInHandle, std::uint32_t kind, std::uintptr_t instance,
                    std::uintptr_t param1, std::uintptr_t) {
  if (kind != MIM_DATA) return;
  const auto message = static_cast<MidiMessage>(param1);
  if ((message & 0xFF) == 0xFE) return;  // active sensing
  reinterpret_cast<MidiInPort*>(instance)->messages.put(&message, 1);
}

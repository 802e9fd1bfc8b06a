// The MIDI input service over RtMidi. RtMidi's constructor with the API left open throws
// when there is no ALSA sequencer even though JACK may be running, so each API is asked
// for explicitly, ALSA first (where a desktop keyboard appears), then JACK MIDI; the first
// that lists an input port serves. Device N is the N-th input port of that API, not
// counting ALSA's "Midi Through" port, which no keyboard plays into.
#include "midi/midi_service.h"

#include "midi/midi_device_list.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

struct MidiInDevice {
  std::unique_ptr<RtMidiIn> input;
  MidiInProc callback = nullptr;
  std::uintptr_t instance = 0;
  std::atomic<bool> started{false};
  std::atomic<bool> failed{false};  // set by the error callback on a real error
  double elapsedSeconds = 0.0;      // service thread only
};

namespace {

// Keeps RtMidi's warnings off the terminal and turns its errors into a flag: once an
// error callback is set, RtMidi reports through it instead of printing and throwing.
// May run on RtMidi's input thread, so it only stores an atomic.
void onRtMidiError(RtMidiError::Type type, const std::string&, void* user) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  if (user) static_cast<MidiInDevice*>(user)->failed.store(true);
}

// RtMidi's input callback, on its input thread: pack one complete short message and pass
// it on. Sysex is filtered by RtMidi itself; anything longer than three bytes, or not
// starting with a status byte, is not a short message and is dropped here.
void onRtMidiMessage(double deltaSeconds, std::vector<unsigned char>* message, void* user) {
  auto* device = static_cast<MidiInDevice*>(user);
  device->elapsedSeconds += deltaSeconds;
  if (!device->started.load(std::memory_order_acquire)) return;
  const std::size_t size = message->size();
  if (size == 0 || size > 3) return;
  const unsigned char* bytes = message->data();
  if (bytes[0] < 0x80 || bytes[0] == 0xF0 || bytes[0] == 0xF7) return;
  std::uint32_t packed = bytes[0];
  if (size > 1) packed |= std::uint32_t(bytes[1]) << 8;
  if (size > 2) packed |= std::uint32_t(bytes[2]) << 16;
  const auto stamp = static_cast<std::uintptr_t>(device->elapsedSeconds * 1000.0);
  device->callback(device, MIM_DATA, device->instance, packed, stamp);
}

// Constructs RtMidi's input for `api` with std::cerr silenced: the constructor may warn
// (for example that no JACK server runs) before an error callback can be set. Null when
// the API is not usable here.
std::unique_ptr<RtMidiIn> makeInput(RtMidi::Api api) {
  std::ostringstream sink;
  std::streambuf* saved = std::cerr.rdbuf(sink.rdbuf());
  std::unique_ptr<RtMidiIn> input;
  try {
    input = std::make_unique<RtMidiIn>(api, "vokari");
  } catch (const RtMidiError&) {
    input.reset();
  } catch (const std::bad_alloc&) {
    input.reset();
  }
  std::cerr.rdbuf(saved);
  return input;
}

// The RtMidi port numbers that count as devices 0, 1, ... for this API.
std::vector<unsigned> devicePorts(RtMidiIn& input, RtMidi::Api api) {
  std::vector<std::string> names;
  const unsigned count = input.getPortCount();
  for (unsigned i = 0; i < count; ++i) names.push_back(input.getPortName(i));
  return inputDevicePorts(names, api == RtMidi::LINUX_ALSA);
}

}  // namespace

std::uint32_t midiInOpen(MidiInHandle* handle, std::uint32_t deviceId, MidiInProc callback,
                         std::uintptr_t instance, std::uint32_t flags) {
  if (!handle || !callback) return MMSYSERR_INVALPARAM;
  if (flags != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  std::unique_ptr<MidiInDevice> device(new (std::nothrow) MidiInDevice);
  if (!device) return MMSYSERR_NOMEM;
  device->callback = callback;
  device->instance = instance;

  for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
    std::unique_ptr<RtMidiIn> input = makeInput(api);
    if (!input) continue;
    input->setErrorCallback(onRtMidiError, device.get());
    // RtMidi's JACK input "opens" port 0 even when there is none: count first.
    const std::vector<unsigned> ports = devicePorts(*input, api);
    if (ports.empty()) continue;  // the next service may have a keyboard
    // The first service that lists an input serves, device numbers and all.
    if (deviceId >= ports.size()) return MMSYSERR_BADDEVICEID;
    input->ignoreTypes(/*sysex*/ true, /*timing*/ false, /*active sensing*/ true);
    input->setCallback(onRtMidiMessage, device.get());
    device->failed.store(false);
    input->openPort(ports[deviceId], "in");
    if (device->failed.load() || !input->isPortOpen()) return MMSYSERR_ERROR;
    device->input = std::move(input);
    callback(device.get(), MIM_OPEN, instance, 0, 0);
    *handle = device.release();
    return MMSYSERR_NOERROR;
  }
  return MMSYSERR_BADDEVICEID;
}

std::uint32_t midiInStart(MidiInHandle handle) {
  if (!handle) return MMSYSERR_INVALHANDLE;
  handle->started.store(true, std::memory_order_release);
  return MMSYSERR_NOERROR;
}

std::uint32_t midiInReset(MidiInHandle handle) {
  if (!handle) return MMSYSERR_INVALHANDLE;
  handle->started.store(false, std::memory_order_release);
  return MMSYSERR_NOERROR;
}

std::uint32_t midiInClose(MidiInHandle handle) {
  if (!handle) return MMSYSERR_INVALHANDLE;
  handle->started.store(false, std::memory_order_release);
  // Destroying the input closes the port, which joins RtMidi's input thread (ALSA), and
  // closes the client, which stops the JACK process callback: nothing calls back after.
  handle->input.reset();
  handle->callback(handle, MIM_CLOSE, handle->instance, 0, 0);
  delete handle;
  return MMSYSERR_NOERROR;
}

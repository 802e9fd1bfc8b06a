/*
 * Keeps MIDI input devices in memory and logs each service call before checking its arguments, so
 * refused calls appear in the log too. Opening allocates a device and makes it the target of
 * deliver; start and reset switch the flag that lets MIM_DATA through; close frees the device.
 */
#include "tests/midi/fake_midi_service.h"

struct MidiInDevice {
  MidiInProc callback = nullptr;
  std::uintptr_t instance = 0;
  std::atomic<bool> started{false};
};

namespace fake_midi {

int deviceCount = 1;
std::uint32_t startResult = MMSYSERR_NOERROR;
std::vector<std::string> calls;
std::function<void()> onClose;

namespace {
MidiInDevice* latest = nullptr;
int opened = 0;
}  // namespace

void reset() {
  deviceCount = 1;
  startResult = MMSYSERR_NOERROR;
  calls.clear();
  onClose = nullptr;
}

int openDevices() { return opened; }

bool deliver(std::uint32_t kind, std::uintptr_t param1, std::uintptr_t param2) {
  MidiInDevice* device = latest;
  if (!device) return false;
  // Only MIM_DATA waits for a start; other kinds reach an open device at once.
  if (kind == MIM_DATA && !device->started.load(std::memory_order_acquire)) return false;
  device->callback(device, kind, device->instance, param1, param2);
  return true;
}

}  // namespace fake_midi

using namespace fake_midi;

std::uint32_t midiInOpen(MidiInHandle* handle, std::uint32_t deviceId, MidiInProc callback,
                         std::uintptr_t instance, std::uint32_t flags) {
  calls.push_back("open " + std::to_string(deviceId));
  if (flags != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  // With deviceCount 1, id 0 opens and id 1 is refused before anything is allocated.
  if (static_cast<int>(deviceId) >= deviceCount) return MMSYSERR_BADDEVICEID;
  auto* device = new MidiInDevice;
  device->callback = callback;
  device->instance = instance;
  *handle = device;
  latest = device;
  ++opened;
  // Runs inside the open call, once *handle is set.
  callback(device, MIM_OPEN, instance, 0, 0);
  return MMSYSERR_NOERROR;
}

std::uint32_t midiInStart(MidiInHandle handle) {
  calls.push_back("start");
  if (!handle) return MMSYSERR_INVALHANDLE;
  if (startResult == MMSYSERR_NOERROR) handle->started.store(true, std::memory_order_release);
  return startResult;
}

std::uint32_t midiInReset(MidiInHandle handle) {
  calls.push_back("reset");
  if (!handle) return MMSYSERR_INVALHANDLE;
  handle->started.store(false, std::memory_order_release);
  return MMSYSERR_NOERROR;
}

std::uint32_t midiInClose(MidiInHandle handle) {
  calls.push_back("close");
  if (!handle) return MMSYSERR_INVALHANDLE;
  // The hook and MIM_CLOSE still see the device allocated and counted as open.
  if (onClose) onClose();
  handle->callback(handle, MIM_CLOSE, handle->instance, 0, 0);
  // Older devices still open don't take its place: deliver returns false until another open.
  if (latest == handle) latest = nullptr;
  --opened;
  delete handle;
  return MMSYSERR_NOERROR;
}

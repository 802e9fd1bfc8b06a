/*
 * Turns RtAudio's device list into the entries chooseDevice picks from, and its pick back into a
 * device number. That number is simply the position in the list, so both steps work on the same
 * RtAudio object.
 */
#include "audio/rtaudio_device_list.h"

std::vector<DeviceEntry> rtAudioDevices(RtAudio& rt) {
  std::vector<DeviceEntry> devices;
  const unsigned count = rt.getDeviceCount();
  for (unsigned i = 0; i < count; ++i) {
    RtAudio::DeviceInfo info = rt.getDeviceInfo(i);
    // A device that could not be probed still gets an entry, with no channels: skipping it would
    // shift later positions away from RtAudio's numbers.
    devices.push_back({info.name, info.probed ? static_cast<int>(info.inputChannels) : 0,
                       info.probed ? static_cast<int>(info.outputChannels) : 0,
                       info.preferredSampleRate});
  }
  return devices;
}

bool rtAudioDevice(RtAudio& rt, const std::string& wanted, bool capture, unsigned& id, std::string& error) {
  if (wanted.empty()) {
    id = capture ? rt.getDefaultInputDevice() : rt.getDefaultOutputDevice();
    return true;
  }
  std::string why;
  const int index = chooseDevice(rtAudioDevices(rt), wanted, capture, why);
  // On a refusal `id` stays as it was, and the reason is appended to `error`.
  if (index < 0) {
    error += std::string("vokari: ") + rtAudioApiLabel(rt.getCurrentApi()) + " has " + why + "\n";
    return false;
  }
  id = static_cast<unsigned>(index);
  return true;
}

const char* rtAudioApiLabel(RtAudio::Api api) {
  switch (api) {
    case RtAudio::LINUX_PULSE:
      return "PulseAudio";
    case RtAudio::LINUX_ALSA:
      return "ALSA";
    case RtAudio::UNIX_JACK:
      return "JACK";
    default:
      return "audio";
  }
}

const char* rtAudioApiOption(RtAudio::Api api) {
  switch (api) {
    case RtAudio::LINUX_PULSE:
      return "pulse";
    case RtAudio::LINUX_ALSA:
      return "alsa";
    case RtAudio::UNIX_JACK:
      return "jack";
    default:
      return "other";
  }
}

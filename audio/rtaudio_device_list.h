// RtAudio's view of the devices, shared inside audio/ by the RtAudio backend, the ALSA
// client's device numbers (RtAudio's numbering of ALSA devices, as --list-devices prints
// them) and the listing. Includes RtAudio.h: for audio/'s own sources only.
#pragma once

#include <RtAudio.h>

#include <string>
#include <vector>

#include "audio/device_choice.h"

// Every device `rt` lists, with its channels (0 for one it could not probe) and preferred
// rate. GUI thread; allocates.
std::vector<DeviceEntry> rtAudioDevices(RtAudio& rt);

// The device for one side: the default (`wanted` empty), or the one `wanted` names. False
// with the line "vokari: INTERFACE has ..." added to `error`.
bool rtAudioDevice(RtAudio& rt, const std::string& wanted, bool capture, unsigned& id, std::string& error);

// The interface's name as the stream line says it ("PulseAudio", "ALSA", "JACK", else
// "audio"), and as --api and --list-devices spell it ("pulse", "alsa", "jack", "other").
const char* rtAudioApiLabel(RtAudio::Api api);
const char* rtAudioApiOption(RtAudio::Api api);

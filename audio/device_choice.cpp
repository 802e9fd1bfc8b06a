/*
 * Turns the user's text into a device index: text of one to nine digits counts as an index and is
 * never tried as a name, and other text is matched against the names. A refusal lists the fitting
 * devices under their positions in the whole list, so a number shown there can be typed back.
 */
#include "audio/device_choice.h"

#include <cctype>

namespace {

bool fits(const DeviceEntry& d, bool capture) {
  return capture ? d.inputChannels > 0 : d.outputChannels > 0;
}

std::string fitting(const std::vector<DeviceEntry>& devices, bool capture) {
  std::string list;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!fits(devices[i], capture)) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(i) + " '" + devices[i].name + "'";
  }
  return list.empty() ? "none" : list;
}

}  // namespace

int chooseDevice(const std::vector<DeviceEntry>& devices, const std::string& wanted, bool capture,
                 std::string& why) {
  const char* kind = capture ? "capture" : "playback";
  // The limit of nine digits keeps std::stoul in range, as 999999999 fits in 32 bits. A longer run
  // such as 1234567890 is looked up as a name.
  bool digits = !wanted.empty() && wanted.size() <= 9;
  for (char c : wanted) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) {
    const std::size_t index = std::stoul(wanted);
    if (index < devices.size() && fits(devices[index], capture)) return static_cast<int>(index);
    why = "no " + std::string(kind) + " device number " + wanted + "; the " + kind +
          " devices are: " + fitting(devices, capture);
    return -1;
  }
  int found = -1;
  int matches = 0;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!fits(devices[i], capture)) continue;
    if (devices[i].name == wanted) return static_cast<int>(i);
    // An empty `wanted` is found in every name, so it picks the device when just one fits and is
    // refused when several do.
    if (devices[i].name.find(wanted) != std::string::npos) {
      found = static_cast<int>(i);
      ++matches;
    }
  }
  if (matches == 1) return found;
  why = std::string(matches == 0 ? "no " : "more than one ") + kind + " device named '" + wanted +
        "'; the " + kind + " devices are: " + fitting(devices, capture);
  return -1;
}

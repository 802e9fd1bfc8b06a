// Device numbering: the ports a keyboard can play into, in the service's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_device_list.h"

namespace {

// Runs a table of port names through inputDevicePorts and compares the result with the port
// indices expected, one per usable device.
TEST(InputDevicePorts, AlsaSkipsMidiThroughJackKeepsEverything) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    bool alsa;
    // These are positions in the unfiltered names and are not renumbered: with Midi Through at
    // index 1 of three ports, the keyboards give {0, 2}, so the second device is port 2.
    std::vector<unsigned> devices;
  } cases[] = {
      {"no ports", {}, true, {}},
      {"only Midi Through", {"Midi Through:Midi Through Port-0 14:0"}, true, {}},
      {"keyboard after Midi Through",
       {"Midi Through:Midi Through Port-0 14:0", "Keystation 49:Keystation 49 MIDI 1 20:0"},
       true,
       {1}},
      {"two keyboards around Midi Through",
       {"USB Keys:USB Keys MIDI 1 24:0", "Midi Through:Midi Through Port-0 14:0", "Pads:Pads 28:0"},
       true,
       {0, 2}},
      {"JACK keeps every port in order", {"keys:out", "a2j:Midi Through [14] (capture): Midi Through Port-0"}, false, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(inputDevicePorts(c.names, c.alsa), c.devices) << c.what;
}

}  // namespace

// Choosing a device from what the user typed: by index, by a unique part of the name, and
// what a bad value says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/device_choice.h"

namespace {

const std::vector<DeviceEntry> kDevices = {
    {"vokari-test-microphone", 1, 0, 22050},
    {"vokari-test-speaker", 0, 1, 22050},
    {"Monitor of vokari-test-speaker", 1, 0, 22050},
    {"system", 2, 2, 48000},
    {"sys", 0, 1, 48000},
};

struct Case {
  std::string wanted;
  bool capture;
  int index;          // -1: refused
  std::string why;    // the whole sentence when refused
};

TEST(ChooseDevice, ByIndexByUniqueNamePartAndRefusalsNameWhatExists) {
  const std::string captures = "the capture devices are: 0 'vokari-test-microphone', 2 'Monitor of vokari-test-speaker', 3 'system'";
  const std::string playbacks = "the playback devices are: 1 'vokari-test-speaker', 3 'system', 4 'sys'";
  const std::vector<Case> cases = {
      {"0", true, 0, ""},
      {"3", false, 3, ""},
      {"4", false, 4, ""},
      {"1", true, -1, "no capture device number 1; " + captures},   // playback only
      {"5", true, -1, "no capture device number 5; " + captures},   // past the end
      {"99999999999", true, -1, "no capture device named '99999999999'; " + captures},  // too long for an index
      {"microphone", true, 0, ""},
      {"speaker", false, 1, ""},                                    // the monitor is a capture device
      {"speaker", true, 2, ""},
      {"vokari", true, -1, "more than one capture device named 'vokari'; " + captures},
      {"sys", false, 4, ""},                                        // an exact name wins
      {"syst", false, 3, ""},
      {"Speaker", false, -1, "no playback device named 'Speaker'; " + playbacks},  // case counts
      {"nothing", false, -1, "no playback device named 'nothing'; " + playbacks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted + (c.capture ? " (capture)" : " (playback)"));
    std::string why;
    EXPECT_EQ(chooseDevice(kDevices, c.wanted, c.capture, why), c.index);
    EXPECT_EQ(why, c.why);
  }
}

TEST(ChooseDevice, NoDevicesAtAll) {
  std::string why;
  EXPECT_EQ(chooseDevice({}, "0", true, why), -1);
  EXPECT_EQ(why, "no capture device number 0; the capture devices are: none");
}

}  // namespace

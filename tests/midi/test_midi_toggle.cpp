// The 'm' key's behaviour: switching MIDI pitch control, opening device 0 on first use,
// and what it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/app_state.h"
#include "tests/support/capture_stderr.h"
#include "tests/midi/fake_midi_service.h"
#include "midi/midi_toggle.h"
#include "midi/midi_in_port.h"

namespace {

// Presses the key by calling toggleMidiPitch and checks the message on stderr, the flag and port
// pointer in the global app, and the calls logged by the fake service. The port is created by a
// press and left in app.midiPort, so it outlasts the press and the fixture deletes it at the end.
// Both app and the fake are global and are reset around each test.
class MidiToggleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_midi::reset();
    resetAppState();
  }
  void TearDown() override {
    // Must come before the fake is reset, because destroying an open port still calls the service;
    // after a failed open the pointer is null and delete does nothing.
    delete app.midiPort;
    resetAppState();
    fake_midi::reset();
  }
  static std::string press() {
    CaptureStderr err;
    toggleMidiPitch();
    return err.text();
  }
};

TEST_F(MidiToggleTest, NoDeviceReportsAndStaysOff) {
  fake_midi::deviceCount = 0;
  EXPECT_EQ(press(), "cannot open MIDI input 0 (default)\nnot using MIDI input as pitch\n");
  EXPECT_FALSE(app.midiPitchEnabled);
  EXPECT_EQ(app.midiPort, nullptr);
  // The next press tries again, with a new port, and still fails the same way.
  EXPECT_EQ(press(), "cannot open MIDI input 0 (default)\nnot using MIDI input as pitch\n");
  EXPECT_FALSE(app.midiPitchEnabled);
  EXPECT_EQ(app.midiPort, nullptr);
  // Two opens and no start: the pointer left null by the first failure lets the second press try
  // again.
  EXPECT_EQ(fake_midi::calls, (std::vector<std::string>{"open 0", "open 0"}));
}

TEST_F(MidiToggleTest, FailedStartDestroysThePortAndClosesTheDevice) {
  fake_midi::startResult = MMSYSERR_ERROR;
  EXPECT_EQ(press(), "cannot open MIDI input 0 (default)\nnot using MIDI input as pitch\n");
  EXPECT_FALSE(app.midiPitchEnabled);
  EXPECT_EQ(app.midiPort, nullptr);
  // The device had been opened before the start failed, so destroying the port is what closes it.
  EXPECT_EQ(fake_midi::openDevices(), 0);
}

TEST_F(MidiToggleTest, FirstPressOpensDeviceZeroAndThePortStaysOpen) {
  EXPECT_EQ(press(), "using MIDI input as pitch\n");
  EXPECT_TRUE(app.midiPitchEnabled);
  ASSERT_NE(app.midiPort, nullptr);
  // Kept to show that later presses reuse this same port object.
  MidiInPort* port = app.midiPort;
  EXPECT_EQ(port->device, 0);
  EXPECT_NE(port->handle, nullptr);

  EXPECT_EQ(press(), "not using MIDI input as pitch\n");
  EXPECT_FALSE(app.midiPitchEnabled);
  EXPECT_EQ(app.midiPort, port);
  EXPECT_NE(port->handle, nullptr);  // still open: messages keep arriving while off
  // Status 0x90, note 0x45 (69), velocity 0x40 (64), delivered while the control is off and read
  // back below once it is on again.
  ASSERT_TRUE(fake_midi::deliver(MIM_DATA, 0x00404590));

  EXPECT_EQ(press(), "using MIDI input as pitch\n");
  EXPECT_TRUE(app.midiPitchEnabled);
  EXPECT_EQ(app.midiPort, port);
  // Three presses made one open and one start: switching off and on touches only the flag.
  EXPECT_EQ(fake_midi::calls, (std::vector<std::string>{"open 0", "start"}));
  MidiMessage m = 0;
  EXPECT_EQ(port->read(m), 1u);
  EXPECT_EQ(m, 0x00404590u);
}

TEST_F(MidiToggleTest, RetrySucceedsOnceADeviceAppears) {
  fake_midi::deviceCount = 0;
  // This press fails for lack of a device and must leave nothing behind that blocks the next one.
  press();
  fake_midi::deviceCount = 1;
  EXPECT_EQ(press(), "using MIDI input as pitch\n");
  EXPECT_TRUE(app.midiPitchEnabled);
  EXPECT_NE(app.midiPort, nullptr);
}

}  // namespace

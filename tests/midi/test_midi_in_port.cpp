// The MIDI input port over a fake service: what the driver callback stores, the open and
// close sequence, reading, and what happens when nobody reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/midi/fake_midi_service.h"
#include "midi/midi_in_port.h"

namespace {

// Drives a MidiInPort against the fake service and checks what reaches its buffer and which
// service calls it makes. Messages go in through fake_midi::deliver, or straight into
// midiInCallback, and come out through read, which drain repeats until the buffer is empty. The
// fake keeps global state: calls logs the service calls in order, while deviceCount and
// startResult choose how open fails. SetUp and TearDown therefore both reset it, and the ports,
// being locals of the test bodies, are already destroyed when TearDown runs.
class MidiInPortTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_midi::reset(); }
  void TearDown() override { fake_midi::reset(); }

  // Everything the port holds, oldest first.
  static std::vector<MidiMessage> drain(MidiInPort& port) {
    std::vector<MidiMessage> out;
    MidiMessage m = 0;
    while (port.read(m) == 1) out.push_back(m);
    return out;
  }
};

// Puts the status in the lowest byte and the data bytes above it, so pack(0x90, 60, 100) is
// 0x643C90. Nothing is masked here: a data1 above 255 would spill into data2.
constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

TEST_F(MidiInPortTest, OpensDeviceStartsItAndBuffersMessages) {
  MidiInPort port;
  // A new port has neither a handle nor storage; both come with open.
  EXPECT_EQ(port.device, 0);
  EXPECT_EQ(port.handle, nullptr);
  EXPECT_EQ(port.messages.storage, nullptr);

  ASSERT_TRUE(port.open(0));
  EXPECT_NE(port.handle, nullptr);
  EXPECT_EQ(port.messages.capacity, 8192u);
  EXPECT_EQ(port.messages.recordSize, 4u);
  // The whole log is compared, so an extra call or another order fails too.
  EXPECT_EQ(fake_midi::calls, (std::vector<std::string>{"open 0", "start"}));

  ASSERT_TRUE(fake_midi::deliver(MIM_DATA, pack(0x90, 60, 100)));
  ASSERT_TRUE(fake_midi::deliver(MIM_DATA, pack(0xE3, 0x12, 0x40)));
  EXPECT_EQ(drain(port), (std::vector<MidiMessage>{pack(0x90, 60, 100), pack(0xE3, 0x12, 0x40)}));
}

// What the driver callback keeps: every short message on any channel, system real-time
// included, except active sensing; and no notification kind but data.
TEST_F(MidiInPortTest, CallbackKeepsDataMessagesButActiveSensing) {
  struct Case {
    const char* what;
    std::uint32_t kind;
    MidiMessage message;
    bool kept;
  };
  // The rows of other kinds carry a valid note-on, so only the kind can be the reason for dropping
  // them.
  std::vector<Case> cases = {
      {"open notification", MIM_OPEN, pack(0x90, 60, 100), false},
      {"close notification", MIM_CLOSE, pack(0x90, 60, 100), false},
      {"long data", MIM_LONGDATA, pack(0x90, 60, 100), false},
      {"error", MIM_ERROR, pack(0x90, 60, 100), false},
      {"long error", MIM_LONGERROR, pack(0x90, 60, 100), false},
      {"active sensing", MIM_DATA, pack(0xFE), false},
      {"timing clock", MIM_DATA, pack(0xF8), true},
      {"start", MIM_DATA, pack(0xFA), true},
      {"note-off", MIM_DATA, pack(0x85, 60, 0), true},
      {"control change", MIM_DATA, pack(0xB0, 7, 127), true},
      {"pitch bend", MIM_DATA, pack(0xE0, 0x7F, 0x7F), true},
  };
  // Each channel gets its own data bytes; channel 15, for example, sends pack(0x9F, 55, 16).
  for (unsigned channel = 0; channel < 16; ++channel)
    cases.push_back({"note-on", MIM_DATA, pack(0x90 | channel, 40 + channel, 1 + channel), true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new port for each case keeps a message of one case from being read in the next.
    MidiInPort port;
    ASSERT_TRUE(port.open(0));
    // The port's address travels as the instance value, which is how a plain function reaches the
    // right port.
    midiInCallback(port.handle, c.kind, reinterpret_cast<std::uintptr_t>(&port), c.message, 1234);
    const std::vector<MidiMessage> got = drain(port);
    if (c.kept) {
      EXPECT_EQ(got, std::vector<MidiMessage>{c.message});
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
}

TEST_F(MidiInPortTest, ReadOnEmptyGivesZeroAndLeavesArgument) {
  MidiInPort closedPort;
  // A recognisable value shows whether read writes to its argument when it has nothing to give.
  MidiMessage m = 0xDEADBEEF;
  EXPECT_EQ(closedPort.read(m), 0u);
  EXPECT_EQ(m, 0xDEADBEEF);

  MidiInPort port;
  ASSERT_TRUE(port.open(0));
  EXPECT_EQ(port.read(m), 0u);
  EXPECT_EQ(m, 0xDEADBEEF);
  fake_midi::deliver(MIM_DATA, pack(0x90, 1, 2));
  EXPECT_EQ(port.read(m), 1u);
  EXPECT_EQ(m, pack(0x90, 1, 2));
  // The successful read replaced the marker, so it is set again before the buffer is tried empty.
  m = 0xDEADBEEF;
  EXPECT_EQ(port.read(m), 0u);
  EXPECT_EQ(m, 0xDEADBEEF);
}

TEST_F(MidiInPortTest, CloseStopsAndClosesBeforeFreeingTheBuffer) {
  MidiInPort port;
  ASSERT_TRUE(port.open(0));
  fake_midi::deliver(MIM_DATA, pack(0x90, 60, 100));
  bool storageDuringClose = false;
  // The hook looks at the storage from inside the service's close call, the last moment at which
  // the buffer still has to exist.
  fake_midi::onClose = [&] { storageDuringClose = port.messages.storage != nullptr; };
  fake_midi::calls.clear();

  EXPECT_TRUE(port.close());
  EXPECT_EQ(fake_midi::calls, (std::vector<std::string>{"reset", "close"}));
  EXPECT_TRUE(storageDuringClose) << "the buffer was freed while the device could still write";
  EXPECT_EQ(port.handle, nullptr);
  EXPECT_EQ(port.messages.storage, nullptr);
  EXPECT_EQ(fake_midi::openDevices(), 0);
  // One message was still unread at the close; it is gone with the buffer, and read on the closed
  // port leaves the 7 alone.
  MidiMessage m = 7;
  EXPECT_EQ(port.read(m), 0u);
  EXPECT_EQ(m, 7u);
}

TEST_F(MidiInPortTest, CloseOnClosedPortGivesFalseAndDoesNothing) {
  MidiInPort port;
  EXPECT_FALSE(port.close());
  ASSERT_TRUE(port.open(0));
  ASSERT_TRUE(port.close());
  fake_midi::calls.clear();
  EXPECT_FALSE(port.close());
  EXPECT_TRUE(fake_midi::calls.empty());
  EXPECT_EQ(port.handle, nullptr);
}

TEST_F(MidiInPortTest, OpenWithoutDeviceFails) {
  fake_midi::deviceCount = 0;
  MidiInPort port;
  EXPECT_FALSE(port.open(0));
  EXPECT_EQ(port.handle, nullptr);
  EXPECT_EQ(port.messages.storage, nullptr);
  // With the open refused, no start is attempted, and the port stays closed, so close below
  // returns false.
  EXPECT_EQ(fake_midi::calls, std::vector<std::string>{"open 0"});
  EXPECT_FALSE(port.close());
}

TEST_F(MidiInPortTest, StartFailureLeavesDeviceOpenUntilDestruction) {
  fake_midi::startResult = MMSYSERR_ERROR;
  {
    MidiInPort port;
    EXPECT_FALSE(port.open(0));
    // A false result from open does not mean that nothing is held: the handle remains, and closing
    // is left to the port's destruction.
    EXPECT_NE(port.handle, nullptr);
    EXPECT_EQ(fake_midi::openDevices(), 1);
  }
  EXPECT_EQ(fake_midi::openDevices(), 0);
  EXPECT_EQ(fake_midi::calls, (std::vector<std::string>{"open 0", "start", "reset", "close"}));
}

TEST_F(MidiInPortTest, OpenOnOpenPortReopensAndDiscardsBufferedMessages) {
  fake_midi::deviceCount = 2;
  MidiInPort port;
  ASSERT_TRUE(port.open(0));
  fake_midi::deliver(MIM_DATA, pack(0x90, 60, 100));
  fake_midi::calls.clear();

  // Opening again runs the close sequence first, so the old device is released before the new one
  // is requested and the count of open devices stays at one.
  ASSERT_TRUE(port.open(1));
  EXPECT_EQ(port.device, 1);
  EXPECT_EQ(fake_midi::calls,
            (std::vector<std::string>{"reset", "close", "open 1", "start"}));
  EXPECT_EQ(fake_midi::openDevices(), 1);
  EXPECT_TRUE(drain(port).empty());
  fake_midi::deliver(MIM_DATA, pack(0x91, 61, 101));
  EXPECT_EQ(drain(port), std::vector<MidiMessage>{pack(0x91, 61, 101)});
}

TEST_F(MidiInPortTest, DestructionClosesTheDevice) {
  {
    MidiInPort port;
    ASSERT_TRUE(port.open(0));
    fake_midi::deliver(MIM_DATA, pack(0x90, 60, 100));
  }
  EXPECT_EQ(fake_midi::openDevices(), 0);
}

// 20000 messages with nobody reading: two whole laps of 8192 are lost, the last
// 20000 - 2 * 8192 remain in order, and nothing else happens.
TEST_F(MidiInPortTest, UnreadFloodFallsUnderTheOverwriteRule) {
  MidiInPort port;
  ASSERT_TRUE(port.open(0));
  constexpr std::uint32_t kSent = 20000;
  // The index is spread over 4 bits of channel and 7 bits in each data byte, 18 bits in all, so
  // the 20000 messages all differ and a misplaced one is noticed.
  for (std::uint32_t i = 0; i < kSent; ++i)
    ASSERT_TRUE(fake_midi::deliver(MIM_DATA, pack(0xB0 | (i & 0xF), (i >> 4) & 0x7F, (i >> 11) & 0x7F)));
  const std::vector<MidiMessage> got = drain(port);
  // That leaves 3616 messages, the first being number 16384, which is pack(0xB0, 0, 8).
  const std::uint32_t kept = kSent - 2 * 8192;
  ASSERT_EQ(got.size(), kept);
  for (std::uint32_t k = 0; k < kept; ++k) {
    const std::uint32_t i = kSent - kept + k;
    ASSERT_EQ(got[k], pack(0xB0 | (i & 0xF), (i >> 4) & 0x7F, (i >> 11) & 0x7F)) << k;
  }
  // The port goes on working after the flood.
  fake_midi::deliver(MIM_DATA, pack(0x90, 69, 64));
  EXPECT_EQ(drain(port), std::vector<MidiMessage>{pack(0x90, 69, 64)});
}

}  // namespace

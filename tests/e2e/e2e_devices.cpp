// Choosing the interface, the devices, the JACK client's name and its connections, and the
// device list, against the private JACK server this test runs in (tests/env/headless).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using namespace std::chrono_literals;

// Runs the built vokari against a running JACK server and checks which ports it connects, how it
// refuses bad choices, and what it lists. The connection cases go through graphOf, which starts
// the program, waits for the line below on its error output, reads the port graph and quits it
// with a key. The refusal and listing cases send no key, so there the program has to end by itself
// within 30 s.
const std::string kStreamLine = "vokari: JACK at 22050 Hz, blocks of 1024 samples;";

// jack_lsp -c: every port with the ports it is connected to.
std::map<std::string, std::vector<std::string>> connections() {
  std::map<std::string, std::vector<std::string>> graph;
  std::istringstream lines(runProcess({"/usr/bin/jack_lsp", "-c"}, 10s).out);
  std::string port;
  for (std::string line; std::getline(lines, line);) {
    // Connected ports come indented by three spaces under the port they belong to:
    // "system:playback_1" so indented is stored without the indent, under the last unindented
    // name.
    if (line.rfind("   ", 0) == 0) {
      graph[port].push_back(line.substr(3));
    } else {
      port = line;
      // The bare lookup creates an empty entry, so a port without connections still counts as
      // present.
      graph[port];
    }
  }
  return graph;
}

// Starts vokari with `args`, waits for its stream, and returns the graph it made.
std::map<std::string, std::vector<std::string>> graphOf(const std::vector<std::string>& args, std::string& err) {
  std::vector<std::string> argv = {builtProgram("vokari")};
  argv.insert(argv.end(), args.begin(), args.end());
  RunningProcess vokari(argv, drawingProgramEnv());
  // EXPECT rather than ASSERT: gtest's fatal checks need a void function, and after a failed wait
  // the program is still told to quit.
  EXPECT_TRUE(vokari.waitForErr(kStreamLine, 20s)) << vokari.errSoFar();
  // Read before 'q' is sent, since a client's ports vanish from the server when it ends.
  auto graph = connections();
  EXPECT_TRUE(sendKeysToVokari({"q"}));
  ProcessResult r = vokari.finish(10s);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  err = r.err;
  return graph;
}

using Ports = std::vector<std::string>;

TEST(VokariDevices, JackClientNameAndConnections) {
  struct Case {
    std::vector<std::string> args;
    std::string client;
    Ports toInput, fromOutput;  // what vokari's ports are connected to
  };
  const std::vector<Case> cases = {
      {{}, "vokari", {"system:capture_1"}, {"system:playback_1"}},
      {{"--name=talkbox"}, "talkbox", {"system:capture_1"}, {"system:playback_1"}},
      {{"--no-connect"}, "vokari", {}, {}},
      {{"--api=jack", "--input=system", "--output=0"}, "vokari", {"system:capture_1"}, {"system:playback_1"}},
      {{"--name=talkbox", "--no-connect", "--input=nosuch"}, "talkbox", {}, {}},  // nothing to connect: no device needed
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    std::string err;
    auto graph = graphOf(c.args, err);
    // Must precede the comparisons below: operator[] would make an empty list for a missing port,
    // and the --no-connect cases would then pass without it.
    ASSERT_TRUE(graph.count(c.client + ":inport 0")) << err;
    ASSERT_TRUE(graph.count(c.client + ":outport 0")) << err;
    if (c.client != "vokari") {
      EXPECT_FALSE(graph.count("vokari:inport 0"));
    }
    EXPECT_EQ(graph[c.client + ":inport 0"], c.toInput);
    EXPECT_EQ(graph[c.client + ":outport 0"], c.fromOutput);
  }
}

TEST(VokariDevices, BadChoicesNameWhatExists) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  // A device that cannot be found ends with 253 after two adjacent messages, a malformed option
  // with 1 after one.
  const std::vector<Case> cases = {
      {{"--input=nosuch"}, 253, "vokari: JACK has no capture device named 'nosuch'; the capture devices are: 0 'system'\n"
                                "error: cannot open audio device for capture/playback...\n"},
      {{"--output=3"}, 253, "vokari: JACK has no playback device number 3; the playback devices are: 0 'system'\n"
                            "error: cannot open audio device for capture/playback...\n"},
      {{"--api=bogus"}, 1, "vokari: unknown audio interface 'bogus' (jack, pulse or alsa)\n"},
      {{"--name="}, 1, "vokari: --name= needs a JACK client name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {builtProgram("vokari")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult r = runProcess(argv, 30s, drawingProgramEnv());
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The list needs no display and goes to standard output; exit 0.
TEST(VokariDevices, ListDevicesWithoutADisplay) {
  ProcessResult r = runProcess({builtProgram("vokari"), "--list-devices"}, 30s, {"DISPLAY="});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // rfind from position 0 matches only at the start, so the JACK device must come first while
  // whatever follows is left open.
  EXPECT_EQ(r.out.rfind("jack 0: 'system' (1 in, 1 out, 22050 Hz)\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace

/*
 * Passes sound to and from the player-recorder client through two scratch files and removes both
 * after the run. playAndRecord() is the same run with empty port names, as many samples out as in,
 * and a test failure on a nonzero status.
 */
#include "tests/support/jack_player.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/process.h"
#include "tests/support/speech.h"

PlayedAndRecorded playAndRecordPorts(const std::vector<float>& input, std::size_t count,
                                     std::chrono::milliseconds timeout, const std::string& toPort,
                                     const std::string& fromPort) {
  const std::string playFile = scratchPath(".play.f32");
  const std::string recordFile = scratchPath(".record.f32");
  writeFloatFile(playFile, input);
  std::vector<std::string> argv = {builtProgram("tests/jack_play_record"), playFile, recordFile,
                                   std::to_string(count)};
  // The client's arguments go by position, so when only fromPort is given, the default input port
  // is spelled out to hold its place.
  if (!toPort.empty() || !fromPort.empty()) argv.push_back(toPort.empty() ? "vokari:inport 0" : toPort);
  if (!fromPort.empty()) argv.push_back(fromPort);
  const ProcessResult r = runProcess(argv, timeout);
  PlayedAndRecorded result;
  result.exitStatus = r.exitStatus;
  result.out = r.out;
  result.err = r.err;
  // The file is read only after success; with any other status recorded stays empty.
  if (r.exitStatus == 0) result.recorded = readFloatFile(recordFile);
  std::remove(playFile.c_str());
  std::remove(recordFile.c_str());
  return result;
}

std::vector<float> playAndRecord(const std::vector<float>& input) {
  PlayedAndRecorded r = playAndRecordPorts(input, input.size(), std::chrono::seconds(30));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.recorded;
}

// One run of the JACK player-recorder client (tests/clients/jack_play_record): plays a
// sound into one port and records as many samples as asked of another, both starting in
// the same JACK cycle, so sample i of the recording lines up with sample i of the playback.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct PlayedAndRecorded {
  int exitStatus = -1;          // the client's exit status, 0 on success
  std::string out;              // its standard output ("period P\n")
  std::string err;              // its standard error
  std::vector<float> recorded;  // `count` samples when exitStatus is 0, else empty
};

// Plays `input` into `toPort` while recording `count` samples of `fromPort` (empty names:
// the client's defaults, vokari's first input and output port). Blocks up to `timeout`;
// the scratch files are removed before it returns.
PlayedAndRecorded playAndRecordPorts(const std::vector<float>& input, std::size_t count,
                                     std::chrono::milliseconds timeout,
                                     const std::string& toPort = {}, const std::string& fromPort = {});

// Plays `input` into vokari's first input while recording as many samples of its first
// output (30 s at most); a client that fails fails the calling test, and the recording is
// then empty.
std::vector<float> playAndRecord(const std::vector<float>& input);

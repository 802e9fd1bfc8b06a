// Reads a fuzzer's input byte by byte; past its end every byte reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FuzzInput {
  const std::uint8_t* data;
  std::size_t size, pos = 0;
  bool more() const { return pos < size; }
  std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};

// The input as a command line: program name first, then the bytes split at each 0 byte
// into arguments (at most 64).
inline std::vector<std::string> fuzzArguments(const char* program, const std::uint8_t* data,
                                              std::size_t size) {
  std::vector<std::string> args = {program};
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  return args;
}

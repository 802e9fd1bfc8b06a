// Fuzz target: the sound file of vokari --play=FILE. The first byte chooses the running
// rate, the rest is the file, read through libsndfile, mixed to mono and resampled with
// libsamplerate, then handed out block by block across its end. Any bytes must give a
// clean refusal or finite samples, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/file_input.h"

namespace {

int scratchFd() {
  static const int fd = memfd_create("fuzz_play_file", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || scratchFd() < 0) return 0;
  static const unsigned rates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000, 1};
  const unsigned rate = rates[data[0] % 8];
  if (ftruncate(scratchFd(), 0) != 0) return 0;
  if (size > 1 && pwrite(scratchFd(), data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) return 0;
  FileInput input;
  std::string error;
  const std::string path = "/proc/self/fd/" + std::to_string(scratchFd());
  if (!input.load(path, rate, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (input.samples().empty()) std::abort();
  std::vector<float> block(1024);
  const std::size_t rounds = 2 + input.samples().size() / block.size();
  for (std::size_t b = 0; b < rounds && b < 64; ++b) {
    input.next(block.data(), static_cast<unsigned>(block.size()));
    for (float v : block)
      if (!std::isfinite(v)) std::abort();
  }
  return 0;
}

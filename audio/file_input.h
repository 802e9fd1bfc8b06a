// A sound file as vokari's input: read whole through libsndfile, its channels mixed to
// mono, resampled to the running rate with libsamplerate, then handed out block by block
// in a loop, as a microphone would deliver it.
#pragma once

#include <string>
#include <vector>

class FileInput {
 public:
  // Reads `path` and resamples it to `rate` (> 0). False with `error` set (the library's
  // reason, or "it holds no samples") when it cannot be used; nothing is kept then.
  // Allocates (set-up time).
  bool load(const std::string& path, unsigned rate, std::string& error);

  // The next `count` samples into `out`, starting again from the beginning at the end.
  // Zeros when nothing is loaded. One thread at a time (the audio thread); allocates and
  // locks nothing.
  void next(float* out, unsigned count);

  // The resampled samples and the file's own rate (for tests and messages).
  const std::vector<float>& samples() const { return samples_; }
  int fileRate() const { return fileRate_; }

 private:
  std::vector<float> samples_;
  std::size_t position_ = 0;
  int fileRate_ = 0;
};

// The live program's file input (--play=FILE).
extern FileInput playInput;

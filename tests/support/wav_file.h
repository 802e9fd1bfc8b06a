// Sound files and analysis CSVs for the vokari-render tests, read and written with
// libsndfile directly (the way any other program would make them).
#pragma once

#include <string>
#include <vector>

struct WavData {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
};

// Writes `interleaved` as a WAV of `channels` channels: 32-bit float, or 16-bit PCM when
// `pcm16`. Throws on failure.
void writeWav(const std::string& path, const std::vector<float>& interleaved, int rate,
              int channels = 1, bool pcm16 = false);
// Reads any file libsndfile reads, as floats. Throws on failure.
WavData readWav(const std::string& path);

// The whole file as bytes ("" when it cannot be read).
std::string fileBytes(const std::string& path);
bool fileExists(const std::string& path);

// A CSV as rows of fields; the header is row 0.
std::vector<std::vector<std::string>> readCsv(const std::string& path);

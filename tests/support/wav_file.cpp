/*
 * Moves audio between interleaved float vectors and sound files through libsndfile, and loads
 * other files as raw bytes or comma-separated rows. The audio functions throw when a file cannot
 * be opened; the other helpers report that as an empty or false result.
 */
#include "tests/support/wav_file.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

void writeWav(const std::string& path, const std::vector<float>& interleaved, int rate,
              int channels, bool pcm16) {
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  // libsndfile counts frames here, one sample per channel: 6 floats in 2 channels are 3 frames.
  // `channels` must not be 0.
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  const sf_count_t written = sf_writef_float(f, interleaved.data(), frames);
  // Closed before the count is checked, so the throw below leaves no open handle.
  sf_close(f);
  if (written != frames) throw std::runtime_error("short write to " + path);
}

WavData readWav(const std::string& path) {
  SF_INFO info = {};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
  WavData d;
  d.rate = info.samplerate;
  d.channels = info.channels;
  d.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, d.samples.data(), info.frames);
  sf_close(f);
  return d;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Splits on bare commas, with no quoting: "a,,b" gives three fields, "a," only one.
std::vector<std::vector<std::string>> readCsv(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, ',')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

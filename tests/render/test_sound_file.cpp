// Sound files: inputs of any layout come out as the mean of their channels, and the
// output WAV holds exactly the floats written, unscaled, in a header with nothing that
// changes between runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "render/sound_file.h"
#include "tests/support/speech.h"

namespace {

// Binary mode keeps each byte as stored. A path that cannot be opened gives an empty string, which
// riffChunks turns into an empty list.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The RIFF chunks of a WAV file, read by hand: id -> payload.
std::vector<std::pair<std::string, std::string>> riffChunks(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> chunks;
  // The first 12 bytes are "RIFF", a 4-byte length and "WAVE". Only the two tags are checked, and
  // anything else yields no chunks, so callers must test for an empty list.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return chunks;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    // RIFF sizes are little-endian, and the plain copy reads them in the host's own byte order, so
    // this relies on a little-endian host.
    std::memcpy(&size, bytes.data() + at + 4, 4);
    // substr stops at the end of the file, so a size that runs past it gives a shortened payload
    // rather than an error.
    chunks.push_back({bytes.substr(at, 4), bytes.substr(at + 8, size)});
    // Chunks start on even offsets: a 5-byte payload is followed by one pad byte, so the step is 8
    // + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// Returns the path of a finished file, which the caller must unlink. The descriptor is opened and
// closed here, outside the writer's own open and close.
std::string writeWav(const std::vector<float>& samples, int rate) {
  const std::string path = scratchPath(".wav");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::string error;
  SoundFileWriter w;
  EXPECT_TRUE(w.open(fd, rate, error)) << error;
  // Two writes, as the renderer writes block by block.
  const int half = static_cast<int>(samples.size() / 2);
  EXPECT_TRUE(w.write(samples.data(), half, error)) << error;
  // The second write takes whatever the halving left over: 9 samples go out as 4 and then 5.
  EXPECT_TRUE(w.write(samples.data() + half, static_cast<int>(samples.size()) - half, error));
  EXPECT_TRUE(w.close(error)) << error;
  close(fd);
  return path;
}

TEST(SoundFileWriter, StoresTheExactFloatsAtTheGivenRate) {
  // Values beyond 1.0 would show clipping, the largest float any scaling up, and 1e-30 a detour
  // through integer samples.
  const std::vector<float> samples = {0.0f, -3.5f, 2.0f, 1e-30f, -0.0f, 0.123456789f,
                                      std::numeric_limits<float>::max(), -1.0f, 7.0f};
  const std::string path = writeWav(samples, 16000);
  const auto chunks = riffChunks(bytesOf(path));
  ASSERT_FALSE(chunks.empty());
  std::string fmt, data;
  for (const auto& [id, payload] : chunks) {
    EXPECT_NE(id, "PEAK") << "a PEAK chunk carries a time stamp";
    if (id == "fmt ") fmt = payload;
    if (id == "data") data = payload;
  }
  // The last field read below, the bit depth, ends at offset 14 + 2 = 16, so a shorter payload
  // must stop the test here.
  ASSERT_GE(fmt.size(), 16u);
  std::uint16_t tag = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::memcpy(&tag, fmt.data(), 2);
  std::memcpy(&channels, fmt.data() + 2, 2);
  std::memcpy(&rate, fmt.data() + 4, 4);
  std::memcpy(&bits, fmt.data() + 14, 2);
  EXPECT_TRUE(tag == 3 || tag == 0xFFFE) << tag;  // IEEE float (or its extensible form)
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 16000u);
  EXPECT_EQ(bits, 32);
  // Nine samples must give 36 bytes. A mismatch ends the test, since the memcmp below takes its
  // length from data.
  ASSERT_EQ(data.size(), samples.size() * 4);
  // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
  EXPECT_EQ(std::memcmp(data.data(), samples.data(), data.size()), 0);

  // The same samples give the same bytes.
  const std::string again = writeWav(samples, 16000);
  EXPECT_EQ(bytesOf(path), bytesOf(again));
  unlink(path.c_str());
  unlink(again.c_str());
}

// A file written by libsndfile directly, as any other program would.
std::string writeInput(const std::vector<short>& interleaved, int channels, int rate, int format) {
  const std::string path = scratchPath(format == (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) ? ".flac" : ".wav");
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  // This call counts frames, not samples: 15 shorts in 3 channels are 5 frames.
  sf_writef_short(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(f);
  return path;
}

TEST(SoundFileReader, MixesChannelsToTheirMeanAtTheFilesOwnRate) {
  // Three channels of 16-bit samples: the mean of each frame, as the library scales them.
  const std::vector<short> interleaved = {3000, -3000, 6000,  16384, 16384, 16384,
                                          -32768, 0, 0,       100, 200, 300,
                                          1, 2, 4};
  // Both formats keep 16-bit samples without loss, so one set of expected means serves for both.
  for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
    const std::string path = writeInput(interleaved, 3, 11025, format);
    SoundFileReader r;
    std::string error;
    ASSERT_TRUE(r.open(path, error)) << error;
    EXPECT_EQ(r.sampleRate(), 11025);
    EXPECT_EQ(r.channels(), 3);
    EXPECT_EQ(r.frames(), 5);
    float mono[8] = {};
    // Reading 2 frames and then the rest shows that the reader keeps its place between calls.
    EXPECT_EQ(r.readMono(mono, 2), 2);
    EXPECT_EQ(r.readMono(mono + 2, 8), 3);  // short read at the end
    EXPECT_EQ(r.readMono(mono + 5, 8), 0);
    // Reaching the end of the file must not count as a failure.
    EXPECT_FALSE(r.failed(error));
    for (int i = 0; i < 5; ++i) {
      double sum = 0;
      // Dividing by 32768 maps shorts to [-1, 1). Frame 0 is (3000 - 3000 + 6000) / 32768 / 3,
      // about 0.061.
      for (int c = 0; c < 3; ++c) sum += interleaved[static_cast<std::size_t>(3 * i + c)] / 32768.0;
      EXPECT_FLOAT_EQ(mono[i], static_cast<float>(sum / 3)) << i;
    }
    unlink(path.c_str());
  }
}

TEST(SoundFileReader, MonoFloatInputPassesThroughUnchanged) {
  // With one channel the mean is the sample itself, so even -2.25 and 3.0 must come back bit for
  // bit.
  const std::vector<float> samples = {0.5f, -2.25f, 1e-7f, 3.0f};
  const std::string path = writeWav(samples, 8000);
  SoundFileReader r;
  std::string error;
  ASSERT_TRUE(r.open(path, error)) << error;
  float mono[4] = {};
  ASSERT_EQ(r.readMono(mono, 4), 4);
  EXPECT_EQ(std::memcmp(mono, samples.data(), sizeof mono), 0);
  unlink(path.c_str());
}

TEST(SoundFileReader, UnreadableFilesAreRefusedWithTheLibrarysReason) {
  std::string error;
  SoundFileReader missing;
  EXPECT_FALSE(missing.open("/nonexistent/x.wav", error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  const std::string text = scratchPath(".wav");
  { std::ofstream(text) << "this is not a sound file, just some words in a text file\n"; }
  SoundFileReader bad;
  // The failed open above left its message here; without clearing it, the check for a non-empty
  // error could pass on that old text.
  error.clear();
  EXPECT_FALSE(bad.open(text, error));
  EXPECT_FALSE(error.empty());
  unlink(text.c_str());
}

}  // namespace

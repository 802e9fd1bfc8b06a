// Sound files through libsndfile: any readable input mixed down to mono, and the 32-bit
// float WAV output. The only part of vokari-render that knows the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

class SoundFileReader {
 public:
  SoundFileReader() = default;
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  // Opens `path`. False with `error` set to the library's reason when it cannot be read.
  bool open(const std::string& path, std::string& error);

  int sampleRate() const { return rate_; }
  int channels() const { return channels_; }
  std::int64_t frames() const { return frames_; }  // sample frames the header announces

  // Reads up to `count` sample frames, each the mean of its channels, into `mono`.
  // Returns how many were read: fewer than `count` only at the end or on an error (then
  // failed() tells). Allocates only on the first call or a larger count.
  int readMono(float* mono, int count);
  bool failed(std::string& error) const;

 private:
  SNDFILE* file_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  std::int64_t frames_ = 0;
  std::vector<float> interleaved_;
};

// The kinds of OUTPUT, chosen by the file name's extension (any case): .wav/.wave 32-bit
// float WAV, .flac 24-bit FLAC, .ogg/.oga Ogg Vorbis, .aiff/.aif 32-bit float AIFF. Any
// other name (none, /dev/null, ...) gets the 32-bit float WAV.
enum class OutputFormat { WavFloat, Flac, OggVorbis, AiffFloat };
OutputFormat outputFormatOf(const std::string& path);

class SoundFileWriter {
 public:
  SoundFileWriter() = default;
  ~SoundFileWriter();  // closes without reporting; call close() to learn of errors
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  // Starts a mono 32-bit float WAV at `rate` on the open descriptor `fd`, which stays
  // open after close(). Written samples are stored unscaled and unclipped, and the header
  // holds nothing that changes from run to run. On a pipe (standard output) the WAV is
  // streamed with its sizes left open (0xFFFFFFFF); FLAC and Vorbis stream as usual; AIFF
  // is refused.
  bool open(int fd, int rate, std::string& error);
  // The same in `format`; the formats that hold whole numbers (FLAC) or are lossy (Vorbis)
  // clip at full scale.
  bool open(int fd, int rate, OutputFormat format, std::string& error);
  bool write(const float* samples, int count, std::string& error);
  // The largest |sample| handed to write() so far (before any clipping of the format).
  double peak() const { return peak_; }
  // Completes the header. False with `error` set when the data did not all reach the file.
  bool close(std::string& error);

 private:
  bool openStream(int fd, int rate, std::string& error);
  bool writeStream(const void* bytes, std::size_t size, std::string& error);

  SNDFILE* file_ = nullptr;
  int streamFd_ = -1;  // a streamed WAV's pipe, else -1
  bool streamFailed_ = false;
  double peak_ = 0.0;
};

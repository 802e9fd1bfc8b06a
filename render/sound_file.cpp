#include "render/sound_file.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <sndfile.h>

SoundFileReader::~SoundFileReader() {
  if (file_) sf_close(file_);
}

bool SoundFileReader::open(const std::string& path, std::string& error) {
  SF_INFO info = {};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) {
    error = sf_strerror(nullptr);
    return false;
  }
  rate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames;
  return true;
}

int SoundFileReader::readMono(float* mono, int count) {
  if (!file_ || count <= 0) return 0;
  if (channels_ == 1) return static_cast<int>(sf_readf_float(file_, mono, count));
  const std::size_t needed = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_);
  if (interleaved_.size() < needed) interleaved_.resize(needed);
  const int got = static_cast<int>(sf_readf_float(file_, interleaved_.data(), count));
  for (int i = 0; i < got; ++i) {
    double sum = 0.0;
    const float* frame = interleaved_.data() + static_cast<std::size_t>(i) * channels_;
    for (int c = 0; c < channels_; ++c) sum += frame[c];
    mono[i] = static_cast<float>(sum / channels_);
  }
  return got;
}

bool SoundFileReader::failed(std::string& error) const {
  if (!file_ || sf_error(file_) == SF_ERR_NO_ERROR) return false;
  error = sf_strerror(file_);
  return true;
}

namespace {

// libsndfile's text for a failure, unless it is one of its odd ones ("Not a valid error
// number", "This is a bug in libsndfile", "Unspecified internal error"): then the system's
// reason from `savedErrno` (a full disk, a broken pipe) or a plain line of our own.
std::string ownReason(const char* library, int savedErrno) {
  const std::string text = library ? library : "";
  const bool odd = text.empty() || text.find("Not a valid error number") != std::string::npos ||
                   text.find("bug in libsndfile") != std::string::npos ||
                   text.find("nspecified internal error") != std::string::npos;
  if (!odd) return text;
  if (savedErrno != 0) return std::strerror(savedErrno);
  return "the library could not write the data";
}

}  // namespace

SoundFileWriter::~SoundFileWriter() {
  if (file_) sf_close(file_);
}

OutputFormat outputFormatOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string::size_type dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return OutputFormat::WavFloat;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "flac") return OutputFormat::Flac;
  if (ext == "ogg" || ext == "oga") return OutputFormat::OggVorbis;
  if (ext == "aiff" || ext == "aif") return OutputFormat::AiffFloat;
  return OutputFormat::WavFloat;
}

bool SoundFileWriter::open(int fd, int rate, std::string& error) {
  return open(fd, rate, OutputFormat::WavFloat, error);
}

bool SoundFileWriter::open(int fd, int rate, OutputFormat format, std::string& error) {
  if (lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
    // A pipe: libsndfile streams FLAC and Vorbis, but WAV and AIFF need their header
    // rewritten at the end. The WAV is streamed here with the sizes left open (0xFFFFFFFF,
    // as streaming tools write it).
    if (format == OutputFormat::AiffFloat) {
      error = "an AIFF file cannot be written to a pipe; name a .wav, .flac or .ogg file";
      return false;
    }
    if (format == OutputFormat::WavFloat) return openStream(fd, rate, error);
  }
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = 1;
  switch (format) {
    case OutputFormat::WavFloat: info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT; break;
    case OutputFormat::Flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24; break;
    case OutputFormat::OggVorbis: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    case OutputFormat::AiffFloat: info.format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT; break;
  }
  if (!sf_format_check(&info)) {
    error = "this libsndfile cannot write that format";
    return false;
  }
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    error = sf_strerror(nullptr);
    return false;
  }
  // The PEAK chunk carries a time stamp: without it the same render gives the same bytes.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  const bool clip = format == OutputFormat::Flac || format == OutputFormat::OggVorbis;
  sf_command(file_, SFC_SET_CLIPPING, nullptr, clip ? SF_TRUE : SF_FALSE);
  return true;
}

bool SoundFileWriter::openStream(int fd, int rate, std::string& error) {
  static_assert(sizeof(float) == 4, "32-bit floats");
  std::uint8_t header[44] = {};
  auto put = [&](int at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::memcpy(header, "RIFF", 4);
  put(4, 0xFFFFFFFFu, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 3, 2);  // IEEE float
  put(22, 1, 2);  // one channel
  put(24, static_cast<std::uint32_t>(rate), 4);
  put(28, static_cast<std::uint32_t>(rate) * 4, 4);
  put(32, 4, 2);
  put(34, 32, 2);
  std::memcpy(header + 36, "data", 4);
  put(40, 0xFFFFFFFFu, 4);
  streamFd_ = fd;
  return writeStream(header, sizeof header, error);
}

bool SoundFileWriter::writeStream(const void* bytes, std::size_t size, std::string& error) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(streamFd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      streamFailed_ = true;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SoundFileWriter::write(const float* samples, int count, std::string& error) {
  for (int t = 0; t < count; ++t) peak_ = std::max(peak_, static_cast<double>(std::fabs(samples[t])));
  if (streamFd_ >= 0) {
    // Little-endian floats: this machine's own order (x86, ARM as Linux runs them).
    static_assert(std::endian::native == std::endian::little, "a little-endian machine");
    return count <= 0 || writeStream(samples, sizeof(float) * static_cast<std::size_t>(count), error);
  }
  errno = 0;
  if (sf_writef_float(file_, samples, count) == count) return true;
  const int saved = errno;
  error = ownReason(sf_strerror(file_), saved);
  return false;
}

bool SoundFileWriter::close(std::string& error) {
  if (streamFd_ >= 0) {
    streamFd_ = -1;
    if (streamFailed_) error = "the data did not all reach the pipe";
    return !streamFailed_;
  }
  if (!file_) return true;
  // No sf_write_sync (an fsync) here: the file is flushed to disk once, when it is
  // complete (PendingFile::commit), header and all.
  const bool ok = sf_error(file_) == SF_ERR_NO_ERROR;
  if (!ok) error = ownReason(sf_strerror(file_), 0);
  errno = 0;
  const int closed = sf_close(file_);
  const int saved = errno;
  file_ = nullptr;
  if (ok && closed != 0) {
    error = ownReason(sf_error_number(closed), saved);
    return false;
  }
  return ok;
}

/*
 * Decodes a whole sound file into one mono buffer at the running rate, so that playing it is plain
 * copying. The load step fills the buffer only when it succeeds, and next then walks it and wraps
 * at the end. Both use the buffer and its position without a lock, so a load must not overlap a
 * call of next.
 */
#include "audio/file_input.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>

FileInput playInput;

bool FileInput::load(const std::string& path, unsigned rate, std::string& error) {
  // Emptied first, so after a failed load next gives zeros and not the earlier file.
  samples_.clear();
  position_ = 0;
  fileRate_ = 0;
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    error = sf_strerror(nullptr);
    return false;
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    error = "it holds no samples";
    return false;
  }
  std::vector<float> mono;
  std::vector<float> chunk(static_cast<std::size_t>(4096 * info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(file, chunk.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t f = 0; f < got; ++f) {
      // The mean of the channels, not their sum, keeps the mix within their range: 0.5 and -0.1
      // give 0.2.
      double sum = 0.0;
      for (int c = 0; c < info.channels; ++c) sum += chunk[static_cast<std::size_t>(f * info.channels + c)];
      mono.push_back(static_cast<float>(sum / info.channels));
    }
  }
  // The read loop ends alike at the end of the file and on an error; this tells them apart, and
  // must ask before the handle is closed. After an error the part already read is dropped.
  const int failure = sf_error(file);
  const std::string reason = failure != 0 ? sf_error_number(failure) : "";
  sf_close(file);
  if (failure != 0) {
    error = reason;
    return false;
  }
  // Clean up what the file held beyond the float range a voice could have.
  for (float& v : mono)
    if (!(v >= -1e3f && v <= 1e3f)) v = 0.0f;
  if (mono.empty()) {
    error = "it holds no samples";
    return false;
  }
  fileRate_ = info.samplerate;
  if (static_cast<unsigned>(info.samplerate) == rate) {
    samples_ = std::move(mono);
    return true;
  }
  const double ratio = static_cast<double>(rate) / info.samplerate;
  if (!(ratio > 1.0 / 256 && ratio < 256)) {
    error = "its rate of " + std::to_string(info.samplerate) + " Hz is too far from " + std::to_string(rate) + " Hz";
    return false;
  }
  // 44100 samples going from 44100 to 48000 Hz need about 48000; the 16 spare ones make up for the
  // fraction the cast cuts off.
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(mono.size()) * ratio) + 16);
  SRC_DATA data = {};
  data.data_in = mono.data();
  data.input_frames = static_cast<long>(mono.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  const int status = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
  if (status != 0 || data.output_frames_gen <= 0) {
    error = status != 0 ? src_strerror(status) : "it holds no samples";
    fileRate_ = 0;
    return false;
  }
  // Cut to what was really produced, or the unused tail would be heard as a gap at each turn of
  // the loop.
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  samples_ = std::move(out);
  return true;
}

void FileInput::next(float* out, unsigned count) {
  if (samples_.empty()) {
    std::fill(out, out + count, 0.0f);
    return;
  }
  // position_ stays below the size, so each turn copies at least one sample. With 3 samples loaded
  // and 8 wanted from position 0, the turns copy 3, 3 and 2, and position_ ends at 2.
  for (unsigned i = 0; i < count;) {
    const std::size_t left = samples_.size() - position_;
    const std::size_t n = std::min<std::size_t>(left, count - i);
    std::copy(samples_.begin() + static_cast<long>(position_), samples_.begin() + static_cast<long>(position_ + n),
              out + i);
    i += static_cast<unsigned>(n);
    position_ += n;
    if (position_ == samples_.size()) position_ = 0;
  }
}

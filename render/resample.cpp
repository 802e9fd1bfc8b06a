/*
 * Converts a whole mono sound in one libsamplerate call, with early returns for bad rates and for
 * input needing no conversion.
 */
#include "render/resample.h"

#include <samplerate.h>

#include <cmath>

bool resampleSound(const std::vector<float>& in, int fromRate, int toRate, std::vector<float>& out,
                   std::string& error) {
  if (fromRate <= 0 || toRate <= 0) {
    error = "a sample rate is not greater than 0";
    return false;
  }
  if (fromRate == toRate || in.empty()) {
    out = in;
    return true;
  }
  const double ratio = static_cast<double>(toRate) / fromRate;
  // Room for the rounded-up length plus 16 spare: 1000 samples from 24000 to 48000 Hz get 2016
  // slots, later cut to the count produced.
  out.assign(static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16, 0.0f);
  SRC_DATA data = {};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  const int status = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
  if (status != 0) {
    error = src_strerror(status);
    return false;
  }
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  return true;
}

/*
 * Opens and checks the sources of one render, then hands out INPUT block by block. open() must
 * come first: it settles the rate to which the MIDI events are timed and the carrier resampled.
 * The carrier is read whole there, while INPUT stays in its reader for read(). Wild samples are
 * replaced as each chunk arrives and tallied separately for the two files, so the report is
 * complete only after the last read().
 */
#include "render/render_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "dsp/sample_guard.h"
#include "render/resample.h"

namespace {

std::string quote(const std::string& path) { return "'" + path + "'"; }

std::string rateProblem(const std::string& what, int rate) {
  if (rate >= kLowestRenderRate && rate <= kHighestRenderRate) return "";
  return what + " has a sample rate of " + std::to_string(rate) + " Hz; rates from " +
         std::to_string(kLowestRenderRate) + " to " + std::to_string(kHighestRenderRate) +
         " Hz are accepted";
}

}  // namespace

bool RenderInputs::open(const RenderOptions& options, std::string& error) {
  inputPath_ = options.inputPath;
  carrierPath_ = options.carrierPath;
  std::string reason;
  if (!reader_.open(inputPath_, reason)) {
    error = "cannot read " + quote(inputPath_) + ": " + reason;
    return false;
  }
  rate_ = reader_.sampleRate();
  // An empty string means the rate is accepted; error is then left empty for the steps that
  // follow.
  if (error = rateProblem(quote(inputPath_), rate_); !error.empty()) return false;
  if (!options.midiPath.empty() && !loadMidiFileEvents(options.midiPath, rate_, midi_, reason)) {
    error = "cannot read MIDI file " + quote(options.midiPath) + ": " + reason;
    return false;
  }
  return carrierPath_.empty() || loadCarrier(carrierPath_, error);
}

bool RenderInputs::loadCarrier(const std::string& path, std::string& error) {
  const std::string name = "carrier file " + quote(path);
  SoundFileReader c;
  std::string reason;
  if (!c.open(path, reason)) {
    error = "cannot read " + name + ": " + reason;
    return false;
  }
  // The ratio is checked before any buffer is sized by it.
  if (error = rateProblem(name, c.sampleRate()); !error.empty()) return false;
  std::vector<float> all, chunk(4096);
  for (;;) {
    const int got = c.readMono(chunk.data(), 4096);
    // Asked before the count is looked at, so that a read error is not taken for the end of the
    // file.
    if (c.failed(reason)) {
      error = "error reading " + name + ": " + reason;
      return false;
    }
    if (got <= 0) break;
    // Done before resampling, so the tally counts the carrier file's own samples and not resampled
    // ones.
    carrierWild_ += replaceWildSamples(chunk.data(), static_cast<std::size_t>(got));
    all.insert(all.end(), chunk.begin(), chunk.begin() + got);
  }
  if (!resampleSound(all, c.sampleRate(), rate_, carrier_, reason)) {
    error = "cannot resample " + name + ": " + reason;
    return false;
  }
  if (carrier_.empty()) {
    error = name + " holds no sound";
    return false;
  }
  return true;
}

bool RenderInputs::measurePeak(double& peak, std::string& error) const {
  peak = 0.0;
  struct stat st {};
  // Leaves the peak at 0 and still succeeds: opening a pipe again would take samples away from the
  // render.
  if (stat(inputPath_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  // A second reader, so the position of reader_ does not move and the render still starts at the
  // first sample.
  SoundFileReader reader;
  std::string reason;
  if (!reader.open(inputPath_, reason)) {
    error = "cannot read " + quote(inputPath_) + ": " + reason;
    return false;
  }
  std::vector<float> chunk(65536);
  double sum = 0.0, low = 0.0, high = 0.0;
  std::int64_t count = 0;
  for (;;) {
    const int got = reader.readMono(chunk.data(), static_cast<int>(chunk.size()));
    if (reader.failed(reason)) {
      error = "error reading " + quote(inputPath_) + ": " + reason;
      return false;
    }
    if (got <= 0) break;
    // Starting from the first sample instead of 0 matters for a sound with an offset: samples
    // between 0.2 and 0.4 with mean 0.3 give a peak of 0.1, where a low of 0 would give 0.3.
    if (count == 0) low = high = chunk[0];
    for (int i = 0; i < got; ++i) {
      const double x = chunk[static_cast<std::size_t>(i)];
      sum += x;
      low = std::min(low, x);
      high = std::max(high, x);
    }
    count += got;
    if (got < static_cast<int>(chunk.size())) break;
  }
  if (count > 0) {
    const double mean = sum / static_cast<double>(count);
    // The mean is known only at the end, but the farthest sample from it is one of the two
    // extremes, so a single pass is enough.
    peak = std::max(high - mean, mean - low);
  }
  return true;
}

int RenderInputs::read(float* samples, int count) {
  // A negative count becomes 0, since the cast to size_t below would turn it into a huge length.
  const int got = std::max(0, reader_.readMono(samples, count));
  inputWild_ += replaceWildSamples(samples, static_cast<std::size_t>(got));
  return got;
}

bool RenderInputs::failed(std::string& error) const {
  std::string reason;
  if (!reader_.failed(reason)) return false;
  error = "error reading " + quote(inputPath_) + ": " + reason;
  return true;
}

void RenderInputs::reportWildSamples() const {
  if (inputWild_ > 0)
    std::fprintf(stderr, "vokari-render: %s: %zu samples that were not finite or beyond +-1000 were played as 0\n",
                 quote(inputPath_).c_str(), inputWild_);
  if (carrierWild_ > 0)
    std::fprintf(stderr, "vokari-render: carrier file %s: %zu samples that were not finite or beyond +-1000 were played as 0\n",
                 quote(carrierPath_).c_str(), carrierWild_);
}

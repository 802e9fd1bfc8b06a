#include "display/frame_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/frame_feed.h"
#include "display/freeze.h"
#include "display/measured_instant.h"
#include "display/readout_analysis.h"
#include "display/scene_layout.h"
#include "display/view_state.h"
#include "dsp/fft.h"
#include "dsp/formants.h"
#include "engine/frame_snapshots.h"
#include "state/limits.h"

FrameTracks frameTracks;

FrameTracks::FrameTracks()
    : analysis_(std::make_unique<FormantAnalysis>()),
      scratch_(std::make_unique<FrameSnapshot>()),
      window_(kMaxFrameSize),
      spectrum_(kMaxFrameSize) {}
FrameTracks::~FrameTracks() = default;

void FrameTracks::reserve(int capacity) {
  tracks_.assign(static_cast<std::size_t>(std::max(capacity, 1)), FrameTrack{});
  generation_ = frameFeed.generation();
  // The next update readies the columns and the analysis for its frames.
  rate_ = 0;
  frameSize_ = 0;
}

const FrameTrack* FrameTracks::find(std::int64_t number) const {
  if (tracks_.empty() || number < 0) return nullptr;
  const FrameTrack& t = tracks_[static_cast<std::size_t>(number % static_cast<std::int64_t>(tracks_.size()))];
  return t.number == number ? &t : nullptr;
}

void FrameTracks::measure(const FrameSnapshot& frame, float f0, float peak, FrameTrack& out) {
  const int n = frame.frameSize;
  out.number = frame.number;
  out.seconds = frame.sampleRate > 0 ? static_cast<float>(static_cast<double>(frame.start) / frame.sampleRate) : 0.0f;
  out.f0 = f0;
  // The formants, as the readouts find them (at the readouts' instant, the silence rule).
  Formant found[3];
  const int length = analysis_->inputLength();
  out.formants =
      formantsReady_ && length > 0 && length <= n
          ? analysis_->analyse(frame.samples + readoutInstant(frame.start, n, frame.sampleRate, length).offset, peak,
                               found, 3)
          : 0;
  for (int i = 0; i < out.formants; ++i) {
    out.frequency[i] = static_cast<float>(found[i].frequency);
    out.bandwidth[i] = static_cast<float>(found[i].bandwidth);
  }
  // The column: the Hann-windowed spectrum as the scene draws it, the loudest bin of each
  // row's band, in dB full scale.
  std::memcpy(spectrum_.data(), frame.samples, static_cast<std::size_t>(n) * sizeof(float));
  applyWindow(spectrum_.data(), window_.data(), static_cast<unsigned>(n));
  realFft(spectrum_.data(), n / 2, true);
  const double binHz = static_cast<double>(frame.sampleRate) / n;
  for (int r = 0; r < kTrackRows; ++r) {
    const int first = std::max(1, static_cast<int>(r * topHz_ / kTrackRows / binHz));
    const int last = std::clamp(static_cast<int>((r + 1) * topHz_ / kTrackRows / binHz), first, n / 2 - 1);
    double loudest = 0.0;
    for (int k = first; k <= last; ++k)
      loudest = std::max(loudest, std::hypot(static_cast<double>(spectrum_[2 * k]), spectrum_[2 * k + 1]));
    const double level = loudest > 0.0 ? spectrumLevelDb(loudest) : kColumnFloorDb;
    out.column[r] = static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(1.0 - level / kColumnFloorDb, 0.0, 1.0)));
  }
}

void FrameTracks::update(int budget) {
  const std::int64_t newest = shownNewest(), oldest = shownOldest();
  if (newest < 0 || newest < oldest) return;
  FrameSnapshot& f = *scratch_;
  if (!readShown(newest, f) || f.frameSize <= 0 || f.sampleRate == 0) return;
  // A ring made anew counts its frames from 0 again, and a frame of another size or rate
  // has columns of other bins: forget what is held.
  const bool frozenRing = view.frozen && generation_ != frameFeed.generation();
  if (tracks_.empty() || (!frozenRing && generation_ != frameFeed.generation()) || f.frameSize != frameSize_ ||
      f.sampleRate != rate_ || static_cast<int>(tracks_.size()) < frameFeed.capacity()) {
    reserve(std::max(frameFeed.capacity(), static_cast<int>(newest - oldest + 1)));
    rate_ = f.sampleRate;
    frameSize_ = f.frameSize;
    makeHannWindow(window_.data(), static_cast<std::uint32_t>(frameSize_));
    topHz_ = std::min(readoutCeilingHz(view.speech.maxFormantHz, view.playedFileRate), rate_ / 2.0);
    // Without an analysis (settings it cannot use) the columns are still drawn.
    formantsReady_ = configureFormantAnalysis(*analysis_, rate_, frameSize_);
  }
  const std::int64_t reach = std::max(oldest, newest - static_cast<std::int64_t>(tracks_.size()) + 1);
  for (std::int64_t k = newest; k >= reach && budget > 0; --k) {
    if (find(k) != nullptr) continue;
    if (!readShown(k, f) || f.frameSize != frameSize_) continue;
    measure(f, shownF0Of(k), shownPeakOf(k), tracks_[static_cast<std::size_t>(k % static_cast<std::int64_t>(tracks_.size()))]);
    --budget;
  }
}

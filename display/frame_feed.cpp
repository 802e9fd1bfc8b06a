/*
 * Takes frames from the snapshot ring in rising number order and keeps a pitch and a decaying peak
 * for them, in vectors indexed by frame number modulo the ring's capacity. update() chooses the
 * numbers to take in and hands them to track(), which copies a snapshot into scratch_ and fills
 * its slot. f0() and peak() only look up, and f0Number_ tells them whether a slot still belongs to
 * the frame asked for.
 */
#include "display/frame_feed.h"

#include <algorithm>
#include <cmath>

#include "dsp/pitch_tracker.h"

FrameFeed frameFeed;

FrameFeed::FrameFeed() : scratch_(std::make_unique<FrameSnapshot>()) {}
FrameFeed::~FrameFeed() = default;

void FrameFeed::attach(const FrameSnapshots* ring, const SpeechSettings& speech, bool engineTracks) {
  ring_ = ring;
  speech_ = speech;
  engineTracks_ = engineTracks;
  generation_ = 0;
  restart();
}

void FrameFeed::restart() {
  newest_ = -1;
  tracked_ = -1;
  tracker_.reset();
  trackerFrameSize_ = 0;
  trackerRate_ = 0;
  recentPeak_ = 0.0;
  // At least one slot, so the modulo in track() never divides by zero.
  const std::size_t capacity = ring_ ? static_cast<std::size_t>(std::max(ring_->capacity(), 1)) : 1;
  f0_.assign(capacity, 0.0f);
  peak_.assign(capacity, 0.0f);
  f0Number_.assign(capacity, -1);
}

float FrameFeed::f0(std::int64_t number) const {
  if (number < 0 || f0_.empty()) return 0.0f;
  const std::size_t i = static_cast<std::size_t>(number) % f0_.size();
  // With 100 slots, frames 7 and 107 share slot 7: once 107 is stored, asking for 7 gives 0.
  return f0Number_[i] == number ? f0_[i] : 0.0f;
}

float FrameFeed::peak(std::int64_t number) const {
  if (number < 0 || peak_.empty()) return 0.0f;
  const std::size_t i = static_cast<std::size_t>(number) % peak_.size();
  return f0Number_[i] == number ? peak_[i] : 0.0f;
}

void FrameFeed::track(std::int64_t number) {
  FrameSnapshot& s = *scratch_;
  if (!ring_->read(number, s)) return;
  // The recent peak: this frame's largest |x - mean|, or the older peak decayed by the
  // time one hop takes.
  const int n = s.frameSize;
  if (n > 0 && s.sampleRate > 0) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += s.samples[i];
    const double mean = sum / n;
    double loudest = 0.0;
    for (int i = 0; i < n; ++i) loudest = std::max(loudest, std::fabs(s.samples[i] - mean));
    // Overlapping frames advance by half their size: 1024 samples at 44100 Hz make a hop of 11.6
    // ms, which scales the old peak by about 0.9992.
    const double hop = (s.overlapAdd ? n / 2 : n) / static_cast<double>(s.sampleRate);
    // An infinite peak would never decay, so such a frame leaves the reference as it was.
    if (std::isfinite(loudest)) recentPeak_ = std::max(recentPeak_ * std::pow(0.5, hop / kPeakHalfLife), loudest);
  }
  float hz = 0.0f;
  if (engineTracks_) {
    hz = s.trackedF0;
  } else {
    if (s.frameSize != trackerFrameSize_ || s.sampleRate != trackerRate_) {
      // The tracker as the frames' rate and size allow: three periods of the floor must
      // fit the frame.
      tracker_.reset();
      // Noted before configuring, so settings that fail are not tried again until the size or rate
      // changes; until then the pitch stays 0.
      trackerFrameSize_ = s.frameSize;
      trackerRate_ = s.sampleRate;
      const double rate = s.sampleRate;
      const int n = s.frameSize;
      PitchSettings settings = pitchSettingsOf(speech_);
      if (rate > 0.0 && n > 0) {
        // With 3 periods, 48000 Hz and 1024 samples the floor becomes at least 140.6 Hz.
        settings.floorHz = std::max(settings.floorHz, settings.periodsPerWindow * rate / n);
        auto t = std::make_unique<LivePitchTracker>();
        if (settings.floorHz < settings.ceilingHz &&
            t->configure(rate, settings, (s.overlapAdd ? n / 2 : n) / rate) && t->windowLength() <= n)
          tracker_ = std::move(t);
      }
    }
    if (tracker_) {
      const int w = tracker_->windowLength();
      hz = static_cast<float>(tracker_->next(s.samples + (s.frameSize - w) / 2));
    }
  }
  const std::size_t i = static_cast<std::size_t>(number) % f0_.size();
  f0_[i] = hz;
  peak_[i] = static_cast<float>(recentPeak_);
  f0Number_[i] = number;
}

bool FrameFeed::update() {
  if (!ring_) return false;
  const std::uint32_t generation = ring_->generation();
  if (generation != generation_) {
    // A ring made anew numbers from 0 again; without the restart the old newest_ would hide its
    // frames.
    generation_ = generation;
    restart();
  }
  const std::int64_t newest = ring_->newest();
  if (newest <= newest_) return false;
  // With tracked_ at 50 and newest at 100, tracking starts at 77 (if the ring still holds it), and
  // frames 51 to 76 read as unknown.
  const std::int64_t from = std::max({tracked_ + 1, newest - kCatchUpFrames + 1, ring_->oldest()});
  for (std::int64_t k = from; k <= newest; ++k) track(k);
  tracked_ = newest;
  newest_ = newest;
  return true;
}

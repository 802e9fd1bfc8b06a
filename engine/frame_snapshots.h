// The analysed frames the engine publishes, newest last: a single-producer ring that the
// picture, the freeze and the waterfall read. The engine (audio thread) writes one
// snapshot per frame without waiting for anyone; readers on other threads copy a snapshot
// out and learn whether it stayed whole while they copied (a writer that laps a slow
// reader overwrites the oldest frames; the copy then says so and the reader skips it).
//
// Every shared value is an atomic, stored with release and loaded with acquire around a
// sequence word per slot, so the hand-over holds under ThreadSanitizer without any
// ordering supplied by the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "state/limits.h"

// What one frame was, as a reader's copy. Fixed size: nothing is allocated per copy.
struct FrameSnapshot {
  std::int64_t number = -1;  // frames from 0 since the engine was prepared
  std::int64_t start = 0;    // input sample of the frame's first sample (since prepare; the
                             // first overlap-add frame starts one block before 0)
  std::int32_t frameSize = 0;
  std::int32_t order = 0;
  std::uint32_t sampleRate = 0;
  bool overlapAdd = true;
  float pitch = 0.0f;          // the synthesis' period (as the keyboard set it), 0 unpitched
  float analysedPitch = 0.0f;  // the analysis' own period, 0 unpitched
  float gain = 0.0f;           // the gain the synthesis used
  float trackedF0 = 0.0f;      // the accurate tracker's pitch when it drives the sound, else 0
  float samples[kMaxFrameSize] = {};       // the frame as analysed (after any pre-emphasis)
  float residue[kMaxFrameSize] = {};       // the prediction error
  float coefficients[kMaxLpcOrder] = {};   // `order` values
};

class FrameSnapshots {
 public:
  FrameSnapshots() = default;
  FrameSnapshots(const FrameSnapshots&) = delete;
  FrameSnapshots& operator=(const FrameSnapshots&) = delete;

  // Room for `capacity` (>= 1) frames of up to `frameSize` (1 ... kMaxFrameSize) samples;
  // empties the ring and starts a new generation. Allocates; neither the writer nor a
  // reader may be using the ring meanwhile.
  void allocate(int capacity, int frameSize);
  // No ring at all: publish() does nothing (a driver nobody watches). Starts a new
  // generation.
  void release();
  int capacity() const { return capacity_; }
  // Counts every allocate(): a reader that sees it change starts over.
  std::uint32_t generation() const { return generation_.load(std::memory_order_acquire); }

  // --- the writer (one thread) ---
  // Publishes `s` (its number must be the previous one + 1, from 0), copying
  // s.frameSize samples and residue values and s.order coefficients. Allocates nothing,
  // never waits. Nothing without a ring.
  void publish(const FrameSnapshot& header, const float* samples, const float* residue,
               const float* coefficients);

  // --- readers (any thread) ---
  // The newest frame's number, -1 before the first.
  std::int64_t newest() const { return newest_.load(std::memory_order_acquire); }
  // The oldest number the ring may still hold.
  std::int64_t oldest() const;
  // Copies frame `number` into `out`: true when it was held and stayed whole while copied.
  // Allocates nothing.
  bool read(std::int64_t number, FrameSnapshot& out) const;

 private:
  struct Slot {
    std::atomic<std::uint64_t> sequence{0};  // odd while being written
    std::atomic<std::int64_t> number{-1};
    std::atomic<std::int64_t> start{0};
    std::atomic<std::int32_t> frameSize{0};
    std::atomic<std::int32_t> order{0};
    std::atomic<std::uint32_t> sampleRate{0};
    std::atomic<bool> overlapAdd{true};
    std::atomic<float> pitch{0.0f}, analysedPitch{0.0f}, gain{0.0f}, trackedF0{0.0f};
  };
  Slot& slot(std::int64_t number) const { return slots_[static_cast<std::size_t>(number % capacity_)]; }
  std::atomic<float>* data(std::int64_t number) const {
    return data_.get() + static_cast<std::size_t>(number % capacity_) * stride_;
  }

  int capacity_ = 0;
  int frameSize_ = 0;
  std::size_t stride_ = 0;  // atomics per slot: samples, residue, coefficients
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<std::atomic<float>[]> data_;
  std::atomic<std::int64_t> newest_{-1};
  std::atomic<std::uint32_t> generation_{0};
};

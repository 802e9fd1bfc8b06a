/*
 * Hands frames from one writing thread to readers through a ring of slots, where a frame's number
 * modulo the capacity picks the slot. Each slot carries a sequence number that publishing raises
 * twice, and reading compares it before and after the copy to learn whether the frame stayed
 * whole. The storage pointers and sizes are plain members, so allocating or releasing needs both
 * sides stopped.
 */
#include "engine/frame_snapshots.h"

#include <algorithm>

void FrameSnapshots::allocate(int capacity, int frameSize) {
  capacity_ = std::max(capacity, 1);
  frameSize_ = std::clamp(frameSize, 1, kMaxFrameSize);
  // Each slot has room for the largest order, so the order may change between frames without new
  // storage.
  stride_ = 2 * static_cast<std::size_t>(frameSize_) + kMaxLpcOrder;
  slots_ = std::make_unique<Slot[]>(static_cast<std::size_t>(capacity_));
  data_ = std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(capacity_) * stride_);
  newest_.store(-1, std::memory_order_relaxed);
  // Counted last, so a reader that sees the new generation also sees the ring empty.
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void FrameSnapshots::publish(const FrameSnapshot& h, const float* samples, const float* residue,
                             const float* coefficients) {
  if (capacity_ == 0) return;
  // With a capacity of 4, frame 6 lands in slot 2 and replaces frame 2.
  Slot& s = slot(h.number);
  // A sequence lock without fences: the odd sequence first, then every value with release,
  // so a reader whose acquire load sees any new value also sees the sequence moved on.
  const std::uint64_t seq = s.sequence.load(std::memory_order_relaxed);
  // With a single writer a plain store is enough: from 4 the sequence goes to 5 here and to 6 at
  // the end.
  s.sequence.store(seq + 1, std::memory_order_relaxed);
  const int n = std::min(h.frameSize, frameSize_);
  const int order = std::clamp(h.order, 0, kMaxLpcOrder);
  s.number.store(h.number, std::memory_order_release);
  s.start.store(h.start, std::memory_order_release);
  s.frameSize.store(n, std::memory_order_release);
  s.order.store(order, std::memory_order_release);
  s.sampleRate.store(h.sampleRate, std::memory_order_release);
  s.overlapAdd.store(h.overlapAdd, std::memory_order_release);
  s.pitch.store(h.pitch, std::memory_order_release);
  s.analysedPitch.store(h.analysedPitch, std::memory_order_release);
  s.gain.store(h.gain, std::memory_order_release);
  s.trackedF0.store(h.trackedF0, std::memory_order_release);
  std::atomic<float>* d = data(h.number);
  for (int i = 0; i < n; ++i) d[i].store(samples[i], std::memory_order_release);
  // Steps by the full frame size even when n is shorter, because read() looks for the residue at
  // that offset.
  d += frameSize_;
  for (int i = 0; i < n; ++i) d[i].store(residue[i], std::memory_order_release);
  d += frameSize_;
  for (int i = 0; i < order; ++i) d[i].store(coefficients[i], std::memory_order_release);
  s.sequence.store(seq + 2, std::memory_order_release);
  // Moved on only once the slot is complete, so newest() does not name a half-written frame.
  newest_.store(h.number, std::memory_order_release);
}

void FrameSnapshots::release() {
  capacity_ = 0;
  frameSize_ = 0;
  stride_ = 0;
  slots_.reset();
  data_.reset();
  newest_.store(-1, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

std::int64_t FrameSnapshots::oldest() const {
  const std::int64_t n = newest();
  // With a capacity of 4 and newest 9 this is 6. Before the first frame it is 0, above newest() at
  // -1, so the range is empty.
  return std::max<std::int64_t>(0, n - capacity_ + 1);
}

// On false, `out` may already hold a mix of two frames.
bool FrameSnapshots::read(std::int64_t number, FrameSnapshot& out) const {
  // The capacity test also keeps slot() from dividing by zero.
  if (capacity_ == 0 || number < 0 || number > newest()) return false;
  const Slot& s = slot(number);
  const std::uint64_t before = s.sequence.load(std::memory_order_acquire);
  if (before & 1u) return false;
  // A lapped slot holds a later frame under an even sequence, so the sequence alone would not
  // reveal it.
  if (s.number.load(std::memory_order_acquire) != number) return false;
  out.number = number;
  out.start = s.start.load(std::memory_order_acquire);
  out.frameSize = s.frameSize.load(std::memory_order_acquire);
  out.order = s.order.load(std::memory_order_acquire);
  out.sampleRate = s.sampleRate.load(std::memory_order_acquire);
  out.overlapAdd = s.overlapAdd.load(std::memory_order_acquire);
  out.pitch = s.pitch.load(std::memory_order_acquire);
  out.analysedPitch = s.analysedPitch.load(std::memory_order_acquire);
  out.gain = s.gain.load(std::memory_order_acquire);
  out.trackedF0 = s.trackedF0.load(std::memory_order_acquire);
  const int n = std::clamp(out.frameSize, 0, frameSize_);
  const int order = std::clamp(out.order, 0, kMaxLpcOrder);
  const std::atomic<float>* d = data(number);
  for (int i = 0; i < n; ++i) out.samples[i] = d[i].load(std::memory_order_acquire);
  d += frameSize_;
  for (int i = 0; i < n; ++i) out.residue[i] = d[i].load(std::memory_order_acquire);
  d += frameSize_;
  for (int i = 0; i < order; ++i) out.coefficients[i] = d[i].load(std::memory_order_acquire);
  // Every value was read with acquire: a value of a newer write would show here.
  return s.sequence.load(std::memory_order_relaxed) == before;
}

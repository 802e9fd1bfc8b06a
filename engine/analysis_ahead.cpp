#include "engine/analysis_ahead.h"

#include <algorithm>
#include <cstring>

#include "dsp/emphasis.h"
#include "dsp/lpc.h"

namespace {
constexpr float kEmphasis = 0.5f;  // the engine's

// A pause in a spin: lets the other hardware thread of the core run.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Takes the lock, trying for a moment before it sleeps: the workers hold it for a few
// instructions at a time, and a sleep would cost the engine's thread its processor.
void lockBriefly(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < 2000; ++i) {
    if (lock.try_lock()) return;
    relax();
  }
  lock.lock();
}
}

AnalysisAhead::~AnalysisAhead() { stop(); }

bool AnalysisAhead::start(int workers, int frameSize, int order, bool emphasis, int ahead) {
  stop();
  if (workers < 1 || frameSize < 2 || order < 1 || order >= frameSize || ahead < 1) return false;
  frameSize_ = frameSize;
  order_ = order;
  emphasis_ = emphasis;
  slots_ = std::vector<Slot>(static_cast<std::size_t>(ahead));
  for (Slot& s : slots_) {
    s.frame.assign(static_cast<std::size_t>(frameSize), 0.0f);
    s.coefficients.assign(static_cast<std::size_t>(order), 0.0f);
    s.residue.assign(static_cast<std::size_t>(frameSize), 0.0f);
  }
  pushed_ = claimed_ = taken_ = used_ = 0;
  stopping_ = false;
  // The engine thread's own, for the frames it analyses itself while it would wait.
  own_ = Lpc::create();
  own_->prepare(frameSize, order);
  for (int w = 0; w < workers; ++w) {
    Lpc* lpc = Lpc::create();
    // Buffers for this frame size and order now, not in the first analysis.
    lpc->prepare(frameSize, order);
    lpcs_.push_back(lpc);
    try {
      threads_.emplace_back(&AnalysisAhead::work, this, lpc);
    } catch (...) {
      stop();
      return false;
    }
  }
  return true;
}

bool AnalysisAhead::push(const float* frame) {
  // pushed_ and taken_ move on this thread only; the slot at pushed_ held a frame already
  // taken, which no worker touches any more: it is filled before the lock.
  if (slots_.empty() || pushed_ - taken_ >= static_cast<std::int64_t>(slots_.size())) return false;
  Slot& s = slots_[static_cast<std::size_t>(pushed_ % static_cast<std::int64_t>(slots_.size()))];
  std::memcpy(s.frame.data(), frame, sizeof(float) * static_cast<std::size_t>(frameSize_));
  s.index = pushed_;
  s.done.store(false, std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  lockBriefly(lock);
  ++pushed_;
  // Waking a sleeping worker costs the pusher a system call: wake them a batch at a time,
  // once a quarter of the ring waits unclaimed (take() wakes one for a frame it needs).
  const std::int64_t batch = std::max<std::int64_t>(1, static_cast<std::int64_t>(slots_.size()) / 4);
  if (idle_ > 0 && pushed_ - claimed_ >= batch) workReady_.notify_all();
  return true;
}

void AnalysisAhead::analyseSlot(Lpc* lpc, Slot& s) {
  // The slot is the caller's alone until it is marked done.
  if (emphasis_) preEmphasis(s.frame.data(), frameSize_, kEmphasis);
  lpc->analyze(s.frame.data(), frameSize_, s.coefficients.data(), order_, s.gain, s.pitch,
               s.residue.data());
}

void AnalysisAhead::work(Lpc* lpc) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    workReady_.wait(lock, [&] { return stopping_ || claimed_ < pushed_; });
    --idle_;
    if (stopping_) return;
    Slot& s = slots_[static_cast<std::size_t>(claimed_ % static_cast<std::int64_t>(slots_.size()))];
    ++claimed_;
    lock.unlock();
    analyseSlot(lpc, s);
    lock.lock();
    s.done.store(true, std::memory_order_release);
    if (waiting_) resultReady_.notify_all();
  }
}

bool AnalysisAhead::take(const float* frame, int n, int order, float* coefficients, float& gain,
                         float& pitch, float* residue) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  lockBriefly(lock);
  if (slots_.empty() || taken_ >= pushed_) return false;
  Slot& s = slots_[static_cast<std::size_t>(taken_ % static_cast<std::int64_t>(slots_.size()))];
  while (!stopping_ && !s.done.load(std::memory_order_relaxed)) {
    if (claimed_ < pushed_) {
      // The next frame nobody has begun is this one (claimed_ == taken_): this thread
      // analyses it itself rather than wait for a worker; or a later one, and a worker
      // has begun this one: this thread helps with the later one instead of waiting idle.
      Slot& next = slots_[static_cast<std::size_t>(claimed_ % static_cast<std::int64_t>(slots_.size()))];
      ++claimed_;
      lock.unlock();
      analyseSlot(own_, next);
      lockBriefly(lock);
      next.done.store(true, std::memory_order_release);
      continue;
    }
    // Every frame pushed is under way: the result is usually a moment away. Watch for it
    // with the lock released, and sleep only when it is long in coming.
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpinLimit;
    while (!s.done.load(std::memory_order_acquire)) {
      for (int i = 0; i < 64 && !s.done.load(std::memory_order_acquire); ++i) relax();
      if (std::chrono::steady_clock::now() >= until) break;
    }
    lockBriefly(lock);
    waiting_ = true;
    resultReady_.wait(lock, [&] { return stopping_ || s.done.load(std::memory_order_relaxed); });
    waiting_ = false;
  }
  bool usable = !stopping_ && n == frameSize_ && order == order_ &&
                std::memcmp(s.frame.data(), frame, sizeof(float) * static_cast<std::size_t>(n)) == 0;
  if (usable) {
    std::memcpy(coefficients, s.coefficients.data(), sizeof(float) * static_cast<std::size_t>(order));
    if (residue != nullptr)
      std::memcpy(residue, s.residue.data(), sizeof(float) * static_cast<std::size_t>(n));
    gain = s.gain;
    pitch = s.pitch;
    ++used_;
  }
  ++taken_;
  return usable;
}

void AnalysisAhead::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  resultReady_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  for (Lpc* l : lpcs_) delete l;
  lpcs_.clear();
  delete own_;
  own_ = nullptr;
  slots_.clear();
  pushed_ = claimed_ = taken_ = 0;
  stopping_ = false;
}

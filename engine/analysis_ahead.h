// Frame analyses made ahead of the frame engine on worker threads. The analysis of a frame
// depends only on its samples (Lpc::analyze keeps no numbers between frames), so a driver
// that knows the frames to come (vokari-render reads them from a file) hands them over
// here in order; workers analyse them in parallel, each with an Lpc of its own, and the
// engine takes the results in the same order through its analysis source
// (engine/frame_engine.h). A result is used only when the frame the engine offers is bit
// for bit the frame that was analysed; otherwise the engine analyses it itself, so the numbers
// never depend on this.
//
// Threads: push(), take() and stop() belong to one thread (the engine's), which also
// analyses frames itself in take() rather than wait; the workers touch only their own Lpc
// and the slots handed to them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/frame_engine.h"

class Lpc;

class AnalysisAhead : public FrameAnalysisSource {
 public:
  // How long take() watches for a result before it sleeps: a frame's analysis takes some
  // 0.1 ms, and waking from a sleep can cost the engine's thread far more than that.
  static constexpr std::chrono::microseconds kSpinLimit{500};

  AnalysisAhead() = default;
  ~AnalysisAhead();  // stop()
  AnalysisAhead(const AnalysisAhead&) = delete;
  AnalysisAhead& operator=(const AnalysisAhead&) = delete;

  // Starts `workers` (>= 1) threads for frames of `frameSize` samples, predictors of
  // `order`, pre-emphasis as the engine applies it when `emphasis`; at most `ahead`
  // (>= 1) frames pushed and not yet taken. Allocates every buffer here. False when a
  // thread cannot be started (then nothing runs).
  bool start(int workers, int frameSize, int order, bool emphasis, int ahead);

  // Hands over the next frame's raw samples (frameSize, before any emphasis). False (and
  // nothing kept) when `ahead` frames are pending already: take one first. Never waits;
  // allocates nothing.
  bool push(const float* frame);

  // The frames pushed and not yet taken; the frames whose analysis take() handed out.
  int pending() const { return static_cast<int>(pushed_ - taken_); }
  std::int64_t used() const { return used_; }

  // The next frame's analysis, if `frame` (n samples, as analyze() would get it) is the
  // frame analysed for it and n and order match: writes the results and returns true.
  // When the result is not ready this thread does not sit idle: a frame no worker has
  // begun, this one or the next pushed, it analyses itself (with an Lpc of its own, the
  // same numbers); when every pushed frame is under way it waits for the worker
  // (watching for up to kSpinLimit, then asleep). Otherwise false. Either way the frame counts as
  // taken. Allocates nothing.
  bool take(const float* frame, int n, int order, float* coefficients, float& gain,
            float& pitch, float* residue);

  // The engine's analysis source over this object.
  bool analyse(const float* frame, int n, int order, float* coefficients, float& gain,
               float& pitch, float* residue) override {
    return take(frame, n, order, coefficients, gain, pitch, residue);
  }

  // Ends the workers (frames not yet analysed are dropped) and frees the buffers.
  void stop();

 private:
  struct Slot {
    std::vector<float> frame;         // as analysed (after emphasis)
    std::vector<float> coefficients;  // order values
    std::vector<float> residue;       // frameSize values
    float gain = 0.0f, pitch = 0.0f;
    std::int64_t index = -1;  // the frame it holds
    // Analysed: the results may be read. Set under the mutex; read under it, or without
    // it while take() spins (acquire: the results are then visible).
    std::atomic<bool> done{false};
  };
  void work(Lpc* lpc);
  void analyseSlot(Lpc* lpc, Slot& s);  // pre-emphasis as the engine applies it, then analyze()

  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::vector<Lpc*> lpcs_;
  Lpc* own_ = nullptr;  // the engine's thread's, for the analyses it makes in take()
  std::mutex mutex_;
  std::condition_variable workReady_, resultReady_;
  std::int64_t pushed_ = 0;  // frames handed over
  std::int64_t claimed_ = 0;  // frames a worker has begun
  std::int64_t taken_ = 0;   // frames the engine has taken
  std::int64_t used_ = 0;    // of those, the ones whose results were handed out
  int frameSize_ = 0, order_ = 0;
  bool emphasis_ = false;
  int idle_ = 0;          // workers waiting for a frame
  bool waiting_ = false;  // take() waits for a result
  bool stopping_ = false;
};

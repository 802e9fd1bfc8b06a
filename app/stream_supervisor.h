// Keeps the live stream going above the engine: says when the stream stops delivering and
// when it is back, adopts a new period or a new sample rate of the device by preparing the
// engine anew (with the stream callback held off meanwhile), and reopens a stream whose
// server went away (killed, restarted) about once a second until it answers again.
// GUI thread: tick() runs from a timer, whether or not the window can be seen.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/rate_follower.h"
#include "audio/audio_backend.h"
#include "engine/frame_engine.h"

// How long the stream may deliver nothing before the supervisor acts: the stall line, a
// new period, a new rate, a lost server.
constexpr std::chrono::milliseconds kBlockWaitLimit{250};
// How long a starting stream (before its first block, and while it settles) may go
// without a block before the stall line.
constexpr std::chrono::milliseconds kFirstBlockLimit{2000};
// How long after its first block a stream counts as starting.
constexpr std::chrono::milliseconds kSettleTime{3000};
// Time between two attempts to reopen a lost stream.
constexpr std::chrono::milliseconds kReopenInterval{1000};
// The block to ask a device for: the frame's with frames; with --window kWindowPeriod
// from PulseAudio, or kWindowAlsaPeriod from vokari's ALSA client (`alsa`). Shorter blocks
// underrun through a sound server on a busy machine (256 lost a block to PulseAudio under
// load; 128 and 256 lost many through ALSA's pulse plugin). A server such as JACK grants
// its own period, which the window takes as it comes.
constexpr unsigned kWindowPeriod = 512;
constexpr unsigned kWindowAlsaPeriod = 512;
unsigned requestedBlockOf(const struct AppState& state, bool alsa = false);

// How often tick() should run.
constexpr int kSupervisorTickMilliseconds = 50;

class StreamSupervisor {
 public:
  using Clock = std::chrono::steady_clock;

  // Supervises `engine`, prepared as `mode` and `config` say at app.sampleRate, and the
  // stream of `stream` (null: none, so no rate to follow and nothing to reopen; it must
  // outlive the supervisor); `rateGiven`: --srate was given (a new rate of the device is
  // refused, not adopted).
  StreamSupervisor(FrameEngine& engine, FrameMode mode, const EngineConfig& config, AudioBackend* stream = nullptr,
                   bool rateGiven = false);

  // Prepares the engine for blocks of `block` samples at app.sampleRate, holding the
  // stream callback off meanwhile, and sets app.frameSize to the frame that gives (a
  // stream reopened later asks for the same period). False after printing the line that
  // says why the block does not fit. Allocates.
  bool prepare(unsigned block);

  // The stream has just been started (or restarted): the next block is its first, and
  // the stall line waits for it (or kFirstBlockLimit).
  void streamStarted();
  // The stream counts as running long since (no start-up allowance).
  void streamSettled();

  // Looks at the engine's progress: a new frame ends a stall ("vokari: the audio stream is
  // back"); kBlockWaitLimit without one follows a new rate or period, says once
  // "vokari: the audio stream stopped; waiting for it to come back" (a starting stream only
  // after kFirstBlockLimit) and reopens a lost stream. Returns true when it prepared the
  // engine anew.
  bool tick(Clock::time_point now = Clock::now());

  bool stalled() const { return stalled_; }

 private:
  void blockArrived(Clock::time_point now);
  void giveUp(Clock::time_point now);
  bool followRateChange();
  bool followBlockSizeChange();
  bool keepStreamAlive(Clock::time_point now);
  void followedRate(unsigned was);

  FrameEngine& engine_;
  FrameMode mode_;
  EngineConfig config_;
  AudioBackend* stream_;
  bool rateGiven_;
  bool alsa_;  // the stream is vokari's ALSA client (its blocks: requestedBlockOf)
  std::int64_t lastFrames_ = 0;
  bool stalled_ = false;
  bool delivered_ = false;
  Clock::time_point firstBlockAt_{};
  Clock::time_point lastBlockAt_ = Clock::now();
  Clock::time_point lastGiveUp_{};
  unsigned reportedSize_ = 0;  // the refused period whose line was printed
  bool down_ = false;          // the stream was lost and is not running again yet
  Clock::time_point lastAttempt_{};
  RateFollowerState follower_;
};

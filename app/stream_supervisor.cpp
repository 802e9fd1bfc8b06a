#include "app/stream_supervisor.h"

#include <Stk.h>

#include <cstdio>
#include <string>

#include "audio/recorder.h"
#include "audio/stream_callback.h"
#include "state/app_state.h"

StreamSupervisor::StreamSupervisor(FrameEngine& engine, FrameMode mode, const EngineConfig& config,
                                   AudioBackend* stream, bool rateGiven)
    : engine_(engine),
      mode_(mode),
      config_(config),
      stream_(stream),
      rateGiven_(rateGiven),
      alsa_(stream != nullptr && std::string(stream->name()) == "ALSA") {}

unsigned requestedBlockOf(const AppState& state, bool alsa) {
  if (state.window.given()) return alsa ? kWindowAlsaPeriod : kWindowPeriod;
  return requestedBlockSize(state.frameSize, state.olaEnabled);
}

bool StreamSupervisor::prepare(unsigned block) {
  std::string error;
  holdProcessing();
  const bool ok = engine_.prepare(app.sampleRate, block, mode_, config_, error);
  releaseProcessing();
  if (!ok) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  app.frameSize = engine_.frameSize();
  // STK's process-wide rate follows the stream's (the engine keeps the same rate, in the
  // same single precision, as its own: engines at other rates may share the process).
  stk::Stk::setSampleRate(static_cast<stk::StkFloat>(app.sampleRate));
  lastFrames_ = 0;
  return true;
}

void StreamSupervisor::streamStarted() {
  delivered_ = false;
  lastBlockAt_ = Clock::now();
}

void StreamSupervisor::streamSettled() {
  delivered_ = true;
  firstBlockAt_ = Clock::time_point{};
  lastBlockAt_ = Clock::now();
}

void StreamSupervisor::blockArrived(Clock::time_point now) {
  lastBlockAt_ = now;
  if (!delivered_) {
    delivered_ = true;
    firstBlockAt_ = now;
  }
  if (stalled_) std::fputs("vokari: the audio stream is back\n", stderr);
  stalled_ = false;
}

bool StreamSupervisor::tick(Clock::time_point now) {
  const std::int64_t frames = engine_.framesDone();
  if (frames != lastFrames_) {
    lastFrames_ = frames;
    blockArrived(now);
    return false;
  }
  if (now - lastBlockAt_ < kBlockWaitLimit || now - lastGiveUp_ < kBlockWaitLimit) return false;
  lastGiveUp_ = now;
  const std::int64_t before = lastFrames_;
  const unsigned rateBefore = engine_.sampleRate();
  const int blockBefore = engine_.blockSize();
  giveUp(now);
  return engine_.sampleRate() != rateBefore || engine_.blockSize() != blockBefore ||
         lastFrames_ != before;
}

void StreamSupervisor::giveUp(Clock::time_point now) {
  // A new sample rate of the device: followed (or refused under --srate, silently after its
  // one line).
  if (followRateChange()) {
    keepStreamAlive(now);
    return;
  }
  // A new period of the server: adopted.
  if (followBlockSizeChange()) return;
  // A stream that is still starting (no block yet, or settling) is reported only once it
  // has delivered nothing for kFirstBlockLimit: a Pulse server's first blocks may come
  // half a second apart.
  const bool starting = !delivered_ || now - firstBlockAt_ < kSettleTime;
  if (!stalled_ && (!starting || now - lastBlockAt_ >= kFirstBlockLimit)) {
    std::fputs("vokari: the audio stream stopped; waiting for it to come back\n", stderr);
    stalled_ = true;
  }
  keepStreamAlive(now);
}

bool StreamSupervisor::followBlockSizeChange() {
  const unsigned size = engine_.refusedBlockSize();
  if (size == 0 || size == reportedSize_) return false;
  if (!blockSizeFits(size, mode_)) {
    reportedSize_ = size;
    std::fprintf(stderr, "%s\n", blockSizeRefusal(size, mode_).c_str());
    return false;
  }
  if (!prepare(size)) return false;
  reportedSize_ = 0;
  std::fprintf(stderr, "vokari: the audio device now gives blocks of %u samples\n", size);
  return true;
}

bool StreamSupervisor::keepStreamAlive(Clock::time_point now) {
  if (stream_ == nullptr) return false;
  if (stream_->lost()) down_ = true;
  if (!down_) return false;
  if (now - lastAttempt_ < kReopenInterval) return false;
  lastAttempt_ = now;
  const unsigned rateBefore = engine_.sampleRate();
  AudioGrant grant;
  if (!stream_->reopen(requestedBlockOf(app, alsa_), grant)) return false;
  // A server back at another rate is adopted (under --srate the reopen refuses it).
  app.sampleRate = grant.rate;
  const unsigned granted = grant.block;
  if (!blockSizeFits(granted, mode_)) {
    if (granted != reportedSize_) std::fprintf(stderr, "%s\n", blockSizeRefusal(granted, mode_).c_str());
    reportedSize_ = granted;
    return false;
  }
  reportedSize_ = 0;
  if (!prepare(granted) || !stream_->restart()) return false;
  followedRate(rateBefore);
  down_ = false;
  streamStarted();
  return true;
}

bool StreamSupervisor::followRateChange() {
  unsigned changes = 0;
  const unsigned rate = stream_ != nullptr ? stream_->deviceRate(changes) : 0u;
  const unsigned was = app.sampleRate;
  switch (decideRateAction(follower_, rate, changes, was, rateGiven_)) {
    case RateAction::None:
      return false;
    case RateAction::Refuse:
      std::fprintf(stderr,
                   "vokari: the audio device now runs at %u Hz, not at the %u Hz that --srate asks for; "
                   "silent until it is back at %u Hz\n",
                   rate, was, was);
      return true;
    case RateAction::Silent:
      return true;
    case RateAction::Adopt:
      break;
  }
  app.sampleRate = rate;
  const int block = engine_.blockSize();
  if (!prepare(block > 0 ? static_cast<unsigned>(block) : requestedBlockOf(app, alsa_))) {
    // The block size no longer fits (its own line said why): back to the old rate, silent.
    app.sampleRate = was;
    return true;
  }
  stream_->runAt(rate);
  followedRate(was);
  return true;
}

void StreamSupervisor::followedRate(unsigned was) {
  const unsigned rate = app.sampleRate;
  if (rate == was) return;
  std::fprintf(stderr, "vokari: the audio device now runs at %u Hz\n", rate);
  if (app.recordPath != nullptr && recording()) {
    endRecordingInput();
    std::fprintf(stderr, "vokari: the recording '%s' ends here: it is at %u Hz, the audio device now at %u Hz\n",
                 app.recordPath, was, rate);
  }
}

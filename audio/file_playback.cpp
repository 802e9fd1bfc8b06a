/*
 * Feeds a loaded file to audioCallback block by block, driven either by an RtAudio output stream
 * or by a thread that keeps time itself. In both cases one buffer carries the file's samples in
 * and the output back. Opening picks the driver and sets the rate, so it must come before start.
 * Stopping is final, because its flag is never cleared.
 */
#include "audio/file_playback.h"

#include <RtAudio.h>

#include <chrono>
#include <cstring>

#include "audio/file_input.h"
#include "audio/quiet_libraries.h"
#include "audio/stream_callback.h"

FilePlayback::FilePlayback(FileInput& input) : input_(input) {}

FilePlayback::~FilePlayback() { stop(); }

int FilePlayback::playbackCallback(void* outputBuffer, void*, unsigned int frames, double, unsigned int,
                                   void* userData) {
  FilePlayback& self = *static_cast<FilePlayback*>(userData);
  auto* out = static_cast<float*>(outputBuffer);
  if (self.stopping_.load(std::memory_order_acquire)) {
    // A late callback while the process ends: the file and the engine may be gone.
    std::memset(out, 0, frames * sizeof(float));
    return 0;
  }
  self.input_.next(out, frames);
  return audioCallback(out, frames, nullptr);
}

// One block every block / rate seconds, on a steady clock: a late wake-up is caught up at
// once, so the pace holds over the run.
void FilePlayback::pace() {
  const auto period = std::chrono::duration<double>(static_cast<double>(pacedBlock_) / rate_);
  auto next = std::chrono::steady_clock::now();
  while (pacerRunning_.load(std::memory_order_acquire)) {
    input_.next(pacedBuffer_.data(), pacedBlock_);
    audioCallback(pacedBuffer_.data(), pacedBlock_, nullptr);
    // Counted from the previous deadline, not from now: with blocks of 480 at 48000 Hz, a wake-up
    // 4 ms late is followed by a sleep of at most 6 ms, not 10.
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
}

bool FilePlayback::open(const AudioOptions& options, unsigned block, AudioGrant& grant, std::string&) {
  unsigned frames = block;
  rate_ = options.sampleRate;
  grant.rate = rate_;
  grant.notice.clear();
  try {
    // Its probes' warnings ("pa_context_connect() failed" without a sound server) tell
    // the user nothing the notice does not.
    if (stream_ == nullptr) {
      const SilencedStandardError quiet;
      stream_ = std::make_unique<RtAudio>();
    }
    stream_->showWarnings(false);
    if (stream_->getDeviceCount() > 0) {
      RtAudio::StreamParameters output;
      output.deviceId = stream_->getDefaultOutputDevice();
      output.nChannels = static_cast<unsigned>(options.outputChannels);
      RtAudio::StreamOptions streamOptions;
      streamOptions.numberOfBuffers = 2;
      streamOptions.streamName = "vokari";
      stream_->openStream(&output, nullptr, RTAUDIO_FLOAT32, rate_, &frames, playbackCallback, this,
                          &streamOptions);
      // openStream may have changed `frames` to a size the device accepts, so the caller has to go
      // by the grant and not by the block it asked for.
      grant.block = frames;
      return true;
    }
  } catch (const RtAudioError& e) {
    grant.notice += std::string(e.what()) + "\n";
  }
  // Reached both when no device is found and when RtAudio throws; in the second case its reason
  // already stands first in the notice. From here on paced_ steers start and stop to the thread.
  paced_ = true;
  pacedBlock_ = block;
  pacedBuffer_.assign(pacedBlock_, 0.0f);
  grant.block = pacedBlock_;
  grant.notice += "vokari: no audio output device; playing the file silently at real-time pace\n";
  return true;
}

bool FilePlayback::start(std::string& error) {
  if (paced_) {
    // Assigning to a std::thread that is still joinable ends the process, so a second start is
    // refused.
    if (pacer_.joinable()) return false;
    // Set before the thread exists, or pace could find it false and return without playing a
    // block.
    pacerRunning_.store(true, std::memory_order_release);
    pacer_ = std::thread([this] { pace(); });
    return true;
  }
  if (stream_ == nullptr) return false;
  try {
    stream_->startStream();
  } catch (const RtAudioError& e) {
    error += std::string(e.what()) + "\n";
    return false;
  }
  return true;
}

void FilePlayback::stop() {
  // Only the first call does the work, so the destructor may follow an explicit stop. The flag
  // goes up before the stream is halted, so a callback that begins in between plays silence.
  if (stopping_.exchange(true)) return;
  if (paced_) {
    // The pacer looks at this once per block, so the join can last for the rest of its current
    // sleep.
    pacerRunning_.store(false, std::memory_order_release);
    if (pacer_.joinable()) pacer_.join();
    return;
  }
  if (stream_ == nullptr) return;
  try {
    if (stream_->isStreamRunning()) stream_->abortStream();
  } catch (const RtAudioError&) {
  }
  // A separate try, so that the stream is still closed when aborting it has thrown.
  try {
    if (stream_->isStreamOpen()) stream_->closeStream();
  } catch (const RtAudioError&) {
  }
}

unsigned FilePlayback::deviceRate(unsigned& changes) {
  changes = 0;
  return rate_;
}

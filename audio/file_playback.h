// vokari with a sound file as its input (--play=FILE): an output-only stream on the
// default output device whose callback takes each block from the file; or, when no output
// device opens, a pacer thread that hands the blocks to the stream callback at real-time
// pace and drops what it would play. Either way the engine sees the blocks as from a
// microphone. Beside the devices' backends (the duplex stream of live input), not instead
// of them.
//
// Threads: as AudioBackend says; the stream's or the pacer's thread calls audioCallback.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_backend.h"

class FileInput;
class RtAudio;

class FilePlayback final : public AudioBackend {
 public:
  // Plays `input` (loaded, and outliving this).
  explicit FilePlayback(FileInput& input);
  ~FilePlayback() override;
  FilePlayback(const FilePlayback&) = delete;
  FilePlayback& operator=(const FilePlayback&) = delete;

  // Opens the output stream (options.outputChannels at options.sampleRate, blocks of
  // `block`) on the default output device, or, when no device opens, readies the pacer
  // with that size, with the notice "vokari: no audio output device; playing the file
  // silently at real-time pace" (after the library's reason, if it gave one). Always true:
  // without a device vokari plays silently. Allocates.
  bool open(const AudioOptions& options, unsigned block, AudioGrant& grant, std::string& error) override;

  // Starts the stream or the pacer. False with the library's reason when the stream
  // cannot start.
  bool start(std::string& error) override;

  // Stops the stream or the pacer; from its start on a late callback touches neither the
  // file nor the engine.
  void stop() override;

  // A file's stream is never lost, and its rate never changes.
  bool lost() override { return false; }
  bool reopen(unsigned, AudioGrant&) override { return false; }
  bool restart() override { return false; }
  unsigned deviceRate(unsigned& changes) override;
  const char* name() const override { return ""; }
  unsigned interfaceDelay(unsigned, bool) const override { return 0; }

  // True when no device opened and the pacer runs the callback.
  bool withoutDevice() const { return paced_; }

 private:
  static int playbackCallback(void* outputBuffer, void*, unsigned int frames, double, unsigned int status,
                              void* userData);
  void pace();

  FileInput& input_;
  std::unique_ptr<RtAudio> stream_;
  unsigned rate_ = 0;
  bool paced_ = false;
  unsigned pacedBlock_ = 0;
  std::vector<float> pacedBuffer_;  // allocated at open; the pacer's one buffer
  std::thread pacer_;
  std::atomic<bool> pacerRunning_{false};
  std::atomic<bool> stopping_{false};  // from stop() on, callbacks touch nothing
};

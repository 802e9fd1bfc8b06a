// vokari inside a plugin host: the frame engine behind a host that hands over any number
// of samples at a time (1 ... 4096, any mixture, as lv2apply's one sample per call). The
// samples are gathered into periods of a fixed size at the host's rate; each full period
// runs the engine once, and its answer is played during the next period. So the output
// is vokari-render's aligned output for the same input and options, delayed by
// latency() samples, whatever the host's block sizes.
//
// MIDI messages arrive at their place in the sample stream (between two run() calls) and
// reach the engine with the period after theirs, as vokari-render delivers a MIDI file's
// notes: a note played at sample t is heard at t + latency(), where the host's latency
// compensation puts it back in time.
//
// Threads: prepare() and reset() off the audio thread (instantiate, activate); run(),
// receiveMidi() and setControls() on the host's audio thread, none overlapping another.
// Those three allocate nothing, lock nothing, print nothing. Instances are independent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/frame_engine.h"
#include "midi/midi_in_port.h"
#include "midi/midi_message.h"
#include "plugin/plugin_controls.h"

// Samples per period at `sampleRate` (> 0): the smallest power of two that covers 1/192 s,
// within 64 ... 1024 (64 at 8 and 11.025 kHz, 128 at 16 to 24 kHz, 256 at 32 to 48 kHz,
// 512 at 88.2 and 96 kHz, 1024 above). Every value fits an overlap-add engine.
int pluginPeriod(double sampleRate);

// Samples by which the output follows vokari-render's aligned output: the period gathered
// before the engine runs, then the engine's own two periods with overlap-add (one for the
// frame's second half, one for the answer that comes with the next block).
int pluginLatency(int period);

class PluginEngine {
 public:
  // MIDI messages kept per period; more in one period are dropped.
  static constexpr int kMidiPerPeriod = 1024;

  PluginEngine();
  ~PluginEngine();
  PluginEngine(const PluginEngine&) = delete;
  PluginEngine& operator=(const PluginEngine&) = delete;

  // Readies the engine for `sampleRate` (the host's, > 0 and below 1e7). Allocates every
  // buffer. False with `error` set when the rate cannot be served. Then reset().
  bool prepare(double sampleRate, std::string& error);

  // Back to silence: the engine, the periods gathered, the MIDI messages waiting.
  void reset();

  // The controls the next period runs with. Audio thread; allocates nothing.
  void setControls(const PluginControls& controls);

  // One MIDI message of `size` bytes (status first) at the current place in the stream,
  // that is after every sample run() has taken so far. Channel messages of up to three
  // bytes are kept (running status is not: the host sends whole messages); system
  // messages, a lone data byte and anything longer are dropped. Audio thread.
  void receiveMidi(const std::uint8_t* bytes, std::uint32_t size);

  // `n` (>= 0) samples: `voice` and `carrier` (null: silence) in, `output` out. The
  // output may share its buffer with an input (hosts process in place). Audio thread;
  // allocates nothing.
  void run(const float* voice, const float* carrier, float* output, int n);

  int period() const { return period_; }
  int latency() const { return pluginLatency(period_); }
  // MIDI messages dropped since reset() because a period held too many.
  std::int64_t midiDropped() const { return midiDropped_; }

 private:
  void runPeriod();

  FrameEngine engine_;
  MidiInPort keyboard_;  // a port without a device: the host's messages wait here
  EngineSettings settings_;
  int period_ = 0;
  int filled_ = 0;  // samples of the period gathered so far
  std::unique_ptr<float[]> voice_, carrier_, answer_;
  // The messages of the period being gathered, and those of the one before, which the
  // next engine run takes.
  MidiMessage gathering_[kMidiPerPeriod] = {};
  MidiMessage waiting_[kMidiPerPeriod] = {};
  int gatheringCount_ = 0, waitingCount_ = 0;
  std::int64_t midiDropped_ = 0;
};

// vokari inside a plugin host: the frame engine with an analysis window apart from its
// period (pluginWindowMs, as vokari --window), behind a host that hands over any number
// of samples at a time (1 ... 4096, any mixture, as lv2apply's one sample per call). The
// samples are gathered into periods of a fixed size at the host's rate; each full period
// runs the engine once, which answers it at once, and that answer is played during the
// next period. So the output is vokari-render's output for the same input and options
// (--window=46ms --block=period), delayed by latency() samples (one period), whatever
// the host's block sizes.
//
// MIDI messages arrive at their place in the sample stream (between two run() calls) and
// reach the engine when the period they fall in runs, as vokari-render delivers a MIDI
// file's notes with a window: a note played at sample t is heard at t + latency(), where
// the host's latency compensation puts it back in time.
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
#include "state/window_option.h"

// The analysis window's duration: long enough for a voice's predictor and pitch (about
// 30-50 ms suit a voice), whatever the period.
constexpr double kPluginWindowMs = 46.0;

// Samples per period at `sampleRate` (> 0): the smallest power of two that covers 1/192 s,
// within 64 ... 1024 (64 at 8 and 11.025 kHz, 128 at 16 to 24 kHz, 256 at 32 to 48 kHz,
// 512 at 88.2 and 96 kHz, 1024 above). Every value is a block the window takes.
int pluginPeriod(double sampleRate);

// The window the engine runs with at `sampleRate` (> 0): kPluginWindowMs as a duration,
// held within kMinWindow ... kMaxWindow samples at rates where the duration falls outside
// (below 2.8 kHz, above 178 kHz), as a count of samples then.
WindowLength pluginWindow(double sampleRate);

// Samples by which the output follows vokari-render's: the period gathered before the
// engine runs (the engine answers a period in the call that brings it).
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
  // messages, a lone data byte and anything longer are dropped. The built-in synth and
  // the keyboard's notes hear each at its sample of the period; with a carrier the
  // keyboard hears them when the period runs. Audio thread.
  void receiveMidi(const std::uint8_t* bytes, std::uint32_t size);

  // `n` (>= 0) samples: `voice` and `carrier` (null: silence) in, `output` out. The
  // output may share its buffer with an input (hosts process in place). Audio thread;
  // allocates nothing.
  void run(const float* voice, const float* carrier, float* output, int n);

  int period() const { return period_; }
  // The engine's analysis window in samples.
  int window() const { return engine_.window(); }
  int latency() const { return pluginLatency(period_); }
  // MIDI messages dropped since reset() because a period held too many.
  std::int64_t midiDropped() const { return midiDropped_; }

 private:
  void runPeriod();

  FrameEngine engine_;
  MidiInPort keyboard_;  // a port without a device: the host's messages wait here
  EngineSettings settings_;
  PlayingSettings playing_;
  int period_ = 0;
  int filled_ = 0;  // samples of the period gathered so far
  std::unique_ptr<float[]> voice_, carrier_, answer_;
  int periodMidi_ = 0;  // messages of the period being gathered, waiting in keyboard_
  std::int64_t midiDropped_ = 0;
};

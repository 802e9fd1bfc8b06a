// vokari's frame cycle driven by a sound file instead of a sound card: the offline stream
// (the same audioCallback, processFrame, block exchange and cross-fade, single-threaded,
// in the order of a frame cycle that never falls behind) plus what the file adds: MIDI
// messages delivered at their blocks, and each frame's analysis for the CSV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/midi_file_events.h"
#include "render/render_options.h"

class MidiInPort;

// What one frame cycle found.
struct FrameAnalysis {
  std::int64_t frame = 0;   // frame index from 0
  std::int64_t start = 0;   // input index of the frame's first sample (-block for the first
                            // overlap-add frame, whose first half is silence)
  float pitch = 0.0f;       // as processFrame returns it: 0 = unpitched
  float gain = 0.0f;        // the gain the synthesis used
  float analysedPitch = 0.0f;  // the period the analysis found (the keyboard aside)
  const float* coefficients = nullptr;  // `order` values, valid until the next block
};

class RenderSession {
 public:
  RenderSession() = default;
  ~RenderSession();  // releases what start() created and puts the shared state back
  RenderSession(const RenderSession&) = delete;
  RenderSession& operator=(const RenderSession&) = delete;

  // Puts the shared state in the live program's start-up condition for `options` (which
  // parseRenderOptions has checked) at `sampleRate` > 0: settings, STK's sample rate, the
  // block exchange, the Hann window, the Lpc object, and with `midi` messages a MIDI port
  // they are fed through with MIDI pitch control on. False with `error` set when the
  // frame cycle cannot run so. One session at a time per process.
  bool start(const RenderOptions& options, int sampleRate,
             std::vector<TimedMidiMessage> midi, std::string& error);

  int blockSize() const { return block_; }

  // An external carrier (after start(); at the input's rate, not empty): block k of the
  // input is heard through the carrier's samples k * blockSize() ..., looped, handed to
  // the callback as a second input channel would be. Turns app.carrierEnabled on (and
  // app.inputChannels to 2). Takes the samples over.
  void setCarrier(std::vector<float> carrier);

  // One block: the callback takes `input` (blockSize() samples) and plays `played`
  // (blockSize() samples), then the MIDI messages that fall in this block are delivered
  // (with overlap-add and without options.liveTiming, those of the block before: the
  // aligned output then hears each message at its own time) and the frame cycle
  // answers. `frame` describes that answer.
  void renderBlock(const float* input, float* played, FrameAnalysis& frame);

 private:
  void release();

  int block_ = 0;
  bool ola_ = true;
  std::int64_t blocks_ = 0;
  std::vector<TimedMidiMessage> midi_;
  std::size_t nextMidi_ = 0;
  std::int64_t midiDelay_ = 0;
  std::vector<float> carrier_;
  std::size_t carrierAt_ = 0;  // samples by which MIDI messages reach the frame cycle late
  MidiInPort* port_ = nullptr;
  bool started_ = false;
};

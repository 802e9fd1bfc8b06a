// vokari's frame engine driven by a sound file instead of a sound card: the same engine
// the live program runs, one block at a time on the caller's thread, plus what the file
// adds: MIDI messages delivered at their blocks, a carrier from a second file, and each
// frame's analysis for the CSV. Several sessions may run at once, on threads of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/frame_engine.h"
#include "render/midi_file_events.h"
#include "render/render_options.h"

class MidiInPort;

// What one frame found.
struct FrameAnalysis {
  std::int64_t frame = 0;   // frame index from 0
  std::int64_t start = 0;   // input index of the frame's first sample (-block for the first
                            // overlap-add frame, whose first half is silence)
  float pitch = 0.0f;       // the synthesis' period: 0 = unpitched
  float gain = 0.0f;        // the gain the synthesis used
  float analysedPitch = 0.0f;  // the period the analysis found (the keyboard aside)
  const float* coefficients = nullptr;  // `order` values, valid until the next block
};

class RenderSession {
 public:
  RenderSession();
  ~RenderSession();
  RenderSession(const RenderSession&) = delete;
  RenderSession& operator=(const RenderSession&) = delete;

  // Prepares the engine as the live program would be for `options` (which
  // parseRenderOptions has checked) at `sampleRate` > 0, and with `midi` messages a port
  // they are fed through, with MIDI pitch control on. False with `error` set when the
  // engine cannot run so.
  bool start(const RenderOptions& options, int sampleRate,
             std::vector<TimedMidiMessage> midi, std::string& error);

  int blockSize() const { return block_; }
  FrameEngine& engine() { return *engine_; }

  // An external carrier (after start(); at the input's rate, not empty): block k of the
  // input is heard through the carrier's samples k * blockSize() ..., looped, handed to
  // the engine as a second input channel would be. Takes the samples over.
  void setCarrier(std::vector<float> carrier);

  // One block: the engine takes `input` (blockSize() samples) and plays `played`
  // (blockSize() samples); the MIDI messages that fall in this block are delivered first,
  // each at its own sample (with a carrier into the port, and with overlap-add and without
  // options.liveTiming those of the block before: the aligned output then hears each
  // message at its block's time). `frame` describes the frame the engine analysed.
  void renderBlock(const float* input, float* played, FrameAnalysis& frame);

 private:
  std::unique_ptr<FrameEngine> engine_;
  int block_ = 0;
  int window_ = 0;  // samples of the window, 0 without one
  bool ola_ = true;
  std::int64_t blocks_ = 0;
  std::vector<TimedMidiMessage> midi_;
  std::size_t nextMidi_ = 0;
  std::int64_t midiDelay_ = 0;  // samples by which MIDI messages reach the engine late
  bool timedMidi_ = false;      // the engine hears each message at its own sample
  std::vector<float> carrier_;
  std::vector<float> carrierBlock_;
  std::size_t carrierAt_ = 0;
  std::unique_ptr<MidiInPort> port_;
};

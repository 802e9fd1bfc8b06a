#include "render_session.h"

#include <Stk.h>

#include <atomic>
#include <cstring>

#include "app/app_state.h"
#include "audio/audio_stream.h"
#include "audio/frame_cycle.h"
#include "dsp/lpc.h"
#include "midi/midi_in_port.h"

RenderSession::~RenderSession() {
  if (!started_) return;
  delete app.lpc;
  app.lpc = nullptr;
  app.midiPort = nullptr;
  delete port_;
  resetAppState();
}

bool RenderSession::start(const RenderOptions& options, int sampleRate,
                          std::vector<TimedMidiMessage> midi, std::string& error) {
  if (started_) {
    error = "a render session is already running";
    return false;
  }
  if (sampleRate <= 0) {
    error = "the sample rate must be greater than 0";
    return false;
  }
  resetAppState();
  app.sampleRate = static_cast<std::uint32_t>(sampleRate);
  app.olaEnabled = !options.direct;
  app.lpcOrder = options.order;
  app.pitchFactor = options.pitchFactor;
  app.impulseTrain = options.impulse;
  app.emphasisEnabled = options.emphasis;
  stk::Stk::setSampleRate(static_cast<stk::StkFloat>(app.sampleRate));
  // The block size a stream would grant; adoptBlockSize applies the live program's bounds.
  if (!adoptBlockSize(static_cast<unsigned>(options.block))) {
    error = "the frame cycle cannot run with blocks of " + std::to_string(options.block) +
            " samples";
    resetAppState();
    return false;
  }
  app.lpc = Lpc::create();
  if (!midi.empty()) {
    port_ = new MidiInPort();
    if (!port_->messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage))) {
      delete port_;
      port_ = nullptr;
      delete app.lpc;
      resetAppState();
      error = "no memory for the MIDI messages";
      return false;
    }
    app.midiPort = port_;
    app.midiPitchEnabled = true;
  }
  midi_ = std::move(midi);
  nextMidi_ = 0;
  block_ = options.block;
  ola_ = !options.direct;
  blocks_ = 0;
  started_ = true;
  return true;
}

void RenderSession::renderBlock(const float* input, float* played, FrameAnalysis& frame) {
  // The audio thread's part: the captured block goes in, the answer to the previous block
  // comes out of the same buffer.
  std::memcpy(played, input, static_cast<std::size_t>(block_) * sizeof(float));
  audioCallback(played, static_cast<unsigned>(block_), nullptr);

  // Messages that arrived while this block was being captured reach the port before the
  // frame cycle drains it, as they would from a keyboard.
  const std::int64_t blockEnd = (blocks_ + 1) * block_;
  while (nextMidi_ < midi_.size() && midi_[nextMidi_].sample < blockEnd) {
    port_->messages.put(&midi_[nextMidi_].message, 1);
    ++nextMidi_;
  }

  // The GUI thread's part, the frame cycle, then the display's release of outputBlock.
  float gain = 0.0f;
  frame.pitch = processFrame(&gain);
  frame.gain = gain;
  app.frameReady.store(false, std::memory_order_release);

  frame.frame = blocks_;
  frame.start = ola_ ? (blocks_ - 1) * block_ : blocks_ * block_;
  frame.coefficients = app.coefficients;
  ++blocks_;
}

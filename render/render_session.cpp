#include "render/render_session.h"

#include "audio/block_exchange.h"
#include "cycle/frame_cycle.h"
#include "cycle/offline_stream.h"
#include "midi/midi_in_port.h"
#include "state/app_state.h"

RenderSession::~RenderSession() {
  if (started_) release();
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
  resetBlockExchange();
  app.sampleRate = static_cast<std::uint32_t>(sampleRate);
  app.olaEnabled = !options.direct;
  app.lpcOrder = options.order;
  app.pitchFactor = options.pitchFactor;
  app.impulseTrain = options.impulse;
  app.emphasisEnabled = options.emphasis;
  app.instrumentExcitation = options.instrument;
  app.voices = options.voices;
  app.outputGainDb = options.gainDb;
  app.matchLevel = options.matchLevel;
  app.consonants = options.consonants;
  // The block size a stream would grant, under the live program's bounds.
  if (!initFrameCycle(static_cast<unsigned>(options.block))) {
    error = "the frame cycle cannot run with blocks of " + std::to_string(options.block) +
            " samples";
    release();
    return false;
  }
  if (!midi.empty()) {
    // A port without a device: the file's messages go straight into its buffer, and the
    // frame cycle reads them as if a keyboard had sent them.
    port_ = new MidiInPort();
    if (!port_->messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage))) {
      error = "no memory for the MIDI messages";
      release();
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
  // Aligned output puts the overlap-add frame's played block at the time of the frame's
  // first block: its messages come one block later, so a note sounds at its own time.
  midiDelay_ = options.liveTiming || options.direct ? 0 : options.block;
  started_ = true;
  return true;
}

void RenderSession::setCarrier(std::vector<float> carrier) {
  carrier_ = std::move(carrier);
  carrierAt_ = 0;
  app.carrierEnabled = !carrier_.empty();
  app.inputChannels = carrier_.empty() ? 1 : 2;
}

void RenderSession::release() {
  releaseFrameCycle();
  app.midiPort = nullptr;
  delete port_;
  port_ = nullptr;
  resetAppState();
  started_ = false;
}

void RenderSession::renderBlock(const float* input, float* played, FrameAnalysis& frame) {
  // Messages timed within this block reach the port before the frame cycle that answers
  // the block drains it, as they would from a keyboard played meanwhile.
  const std::int64_t blockEnd = (blocks_ + 1) * block_;
  while (nextMidi_ < midi_.size() && midi_[nextMidi_].sample + midiDelay_ < blockEnd) {
    port_->messages.put(&midi_[nextMidi_].message, 1);
    ++nextMidi_;
  }
  if (!carrier_.empty()) {
    // Where a sound card's second input channel would put it.
    float* capture = carrierCapture();
    for (int i = 0; i < block_; ++i) {
      capture[i] = carrier_[carrierAt_];
      if (++carrierAt_ == carrier_.size()) carrierAt_ = 0;
    }
  }
  // The audio thread's part and the frame cycle's, in the order of a cycle that never
  // falls behind.
  frame.pitch = runOfflineBlock(input, played);
  frame.gain = app.lastFrameGain;
  frame.analysedPitch = app.lastAnalysedPitch;
  frame.frame = blocks_;
  frame.start = ola_ ? (blocks_ - 1) * block_ : blocks_ * block_;
  frame.coefficients = app.coefficients;
  ++blocks_;
}

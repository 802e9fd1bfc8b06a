#include "render/render_session.h"

#include "midi/midi_in_port.h"

RenderSession::RenderSession() : engine_(std::make_unique<FrameEngine>()) {}

RenderSession::~RenderSession() = default;

bool RenderSession::start(const RenderOptions& options, int sampleRate,
                          std::vector<TimedMidiMessage> midi, std::string& error) {
  if (sampleRate <= 0) {
    error = "the sample rate must be greater than 0";
    return false;
  }
  EngineConfig config;
  config.voicingThreshold = static_cast<float>(options.speech.voicingThreshold);
  config.snapshotSeconds = 0.0;  // nobody looks at the frames
  config.pitchFloorHz = options.speech.pitchFloorHz;
  config.pitchCeilingHz = options.speech.pitchCeilingHz;
  config.windowSamples = options.window.samples;
  config.windowSeconds = options.window.seconds;
  config.limit = !options.noLimit;
  std::string reason;
  if (!engine_->prepare(static_cast<unsigned>(sampleRate), static_cast<unsigned>(options.block),
                        options.direct ? FrameMode::Direct : FrameMode::OverlapAdd, config, reason)) {
    error = options.window.given() ? reason.substr(reason.rfind("vokari: ", 0) == 0 ? 8 : 0)
                                   : "the frame cycle cannot run with blocks of " + std::to_string(options.block) +
                                         " samples";
    return false;
  }
  EngineSettings s;
  s.order = options.order;
  s.pitchFactor = options.pitchFactor;
  s.impulseTrain = options.impulse;
  s.emphasis = options.emphasis;
  s.instrument = options.instrument;
  s.voices = options.voices;
  s.gainDb = options.gainDb;
  s.matchLevel = options.matchLevel;
  s.consonants = options.consonants;
  if (!midi.empty()) {
    // A port without a device: the file's messages go straight into its buffer, and the
    // engine reads them as if a keyboard had sent them.
    port_ = std::make_unique<MidiInPort>();
    if (!port_->messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage))) {
      error = "no memory for the MIDI messages";
      return false;
    }
    s.midiPort = port_.get();
    s.midiPitch = true;
  }
  engine_->parameters().store(s);
  engine_->playing().store(options.playing);
  midi_ = std::move(midi);
  nextMidi_ = 0;
  block_ = options.block;
  ola_ = !options.direct;
  blocks_ = 0;
  // Aligned output puts the overlap-add frame's played block at the time of the frame's
  // first block: its messages come one block later, so a note sounds at its own time.
  midiDelay_ = options.liveTiming || options.direct || options.window.given() ? 0 : options.block;
  window_ = engine_->window();
  // The synth makes the carrier of the block it is given, and the notes follow each block
  // as it comes in, both played by the aligned output at that block's time: each message
  // at its own sample of it. With a carrier the notes are only read from the port.
  timedMidi_ = options.playing.synth != SynthWave::None || options.carrierPath.empty();
  if (timedMidi_) midiDelay_ = 0;
  return true;
}

void RenderSession::setCarrier(std::vector<float> carrier) {
  carrier_ = std::move(carrier);
  carrierAt_ = 0;
  carrierBlock_.assign(static_cast<std::size_t>(block_), 0.0f);
  engine_->parameters().setCarrier(!carrier_.empty());
}

void RenderSession::renderBlock(const float* input, float* played, FrameAnalysis& frame) {
  // Messages timed within this block reach the port before the engine drains it, as
  // they would from a keyboard played meanwhile.
  const std::int64_t blockEnd = (blocks_ + 1) * block_;
  while (nextMidi_ < midi_.size() && midi_[nextMidi_].sample + midiDelay_ < blockEnd) {
    const TimedMidiMessage& m = midi_[nextMidi_];
    if (timedMidi_)
      engine_->scheduleMidi(static_cast<int>(m.sample + midiDelay_ - blocks_ * block_), m.message);
    else
      port_->messages.put(&m.message, 1);
    ++nextMidi_;
  }
  const float* carrier = nullptr;
  if (!carrier_.empty()) {
    // Where a sound card's second input channel would put it.
    for (int i = 0; i < block_; ++i) {
      carrierBlock_[static_cast<std::size_t>(i)] = carrier_[carrierAt_];
      if (++carrierAt_ == carrier_.size()) carrierAt_ = 0;
    }
    carrier = carrierBlock_.data();
  }
  engine_->process(input, carrier, played, block_);
  const FrameResult& r = engine_->lastFrame();
  frame.pitch = r.pitch;
  frame.gain = r.gain;
  frame.analysedPitch = r.analysedPitch;
  frame.frame = blocks_;
  frame.start = window_ > 0 ? (blocks_ + 1) * block_ - window_ : ola_ ? (blocks_ - 1) * block_ : blocks_ * block_;
  frame.coefficients = r.coefficients;
  ++blocks_;
}

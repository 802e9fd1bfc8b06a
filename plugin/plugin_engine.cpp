#include "plugin/plugin_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kShortestPeriod = 64;
constexpr int kLongestPeriod = 1024;

}  // namespace

int pluginPeriod(double sampleRate) {
  // About 5 ms: short enough to play live, long enough for a frame the predictor fits.
  int period = kShortestPeriod;
  while (period < kLongestPeriod && period * 192.0 < sampleRate) period *= 2;
  return period;
}

WindowLength pluginWindow(double sampleRate) {
  // As vokari-render reads --window=46ms, so both come to the same count of samples.
  WindowLength w{0, kPluginWindowMs / 1000.0};
  const double samples = std::round(w.seconds * std::round(sampleRate));
  if (samples < kMinWindow) w = WindowLength{kMinWindow, 0.0};
  if (samples > kMaxWindow) w = WindowLength{kMaxWindow, 0.0};
  return w;
}

// Only the period gathered: with a window the engine answers each period in its own
// call. This figure follows from the EngineConfig prepare() chooses.
int pluginLatency(int period) { return period; }

PluginEngine::PluginEngine() = default;
PluginEngine::~PluginEngine() = default;

bool PluginEngine::prepare(double sampleRate, std::string& error) {
  if (!(sampleRate >= 1.0 && sampleRate < 1e7)) {
    error = "vokari: the host's sample rate cannot be served";
    return false;
  }
  const int period = pluginPeriod(sampleRate);
  EngineConfig config;
  config.snapshotSeconds = 0.0;  // no picture looks at the frames
  const WindowLength window = pluginWindow(sampleRate);
  config.windowSamples = window.samples;
  config.windowSeconds = window.seconds;
  if (!engine_.prepare(static_cast<unsigned>(std::lround(sampleRate)), static_cast<unsigned>(period),
                       FrameMode::OverlapAdd, config, error))
    return false;
  if (!keyboard_.messages.init(MidiInPort::kBufferMessages, sizeof(MidiMessage))) {
    error = "vokari: no memory for the MIDI messages";
    return false;
  }
  period_ = period;
  voice_ = std::make_unique<float[]>(static_cast<std::size_t>(period));
  carrier_ = std::make_unique<float[]>(static_cast<std::size_t>(period));
  answer_ = std::make_unique<float[]>(static_cast<std::size_t>(period));
  setControls(PluginControls{});
  reset();
  return true;
}

void PluginEngine::reset() {
  engine_.reset();
  const std::size_t bytes = static_cast<std::size_t>(period_) * sizeof(float);
  if (period_ > 0) {
    std::memset(voice_.get(), 0, bytes);
    std::memset(carrier_.get(), 0, bytes);
    std::memset(answer_.get(), 0, bytes);
  }
  filled_ = 0;
  MidiMessage m = 0;
  while (keyboard_.read(m)) {
  }
  periodMidi_ = 0;
  midiDropped_ = 0;
}

void PluginEngine::setControls(const PluginControls& controls) {
  settings_ = settingsFrom(controls, &keyboard_);
  playing_ = playingFrom(controls);
}

void PluginEngine::receiveMidi(const std::uint8_t* bytes, std::uint32_t size) {
  if (bytes == nullptr || size == 0 || size > 3) return;
  const std::uint8_t status = bytes[0];
  if (status < 0x80 || status >= 0xF0) return;  // a data byte, or a system message
  MidiMessage m = status;
  if (size > 1) m |= static_cast<MidiMessage>(bytes[1]) << 8;
  if (size > 2) m |= static_cast<MidiMessage>(bytes[2]) << 16;
  if (periodMidi_ == kMidiPerPeriod) {
    ++midiDropped_;
    return;
  }
  // The synth and the keyboard's notes play each message at its own sample, as
  // vokari-render schedules a MIDI file's; with a carrier the port is drained when this
  // period runs.
  if (playing_.synth != SynthWave::None || !settings_.carrier)
    engine_.scheduleMidi(filled_, m);
  else
    keyboard_.messages.put(&m, 1);
  ++periodMidi_;
}

void PluginEngine::run(const float* voice, const float* carrier, float* output, int n) {
  if (period_ == 0) {
    if (n > 0) std::memset(output, 0, static_cast<std::size_t>(n) * sizeof(float));
    return;
  }
  int done = 0;
  while (done < n) {
    const int k = std::min(n - done, period_ - filled_);
    const std::size_t bytes = static_cast<std::size_t>(k) * sizeof(float);
    // Inputs first: the output may be the same buffer.
    std::memcpy(voice_.get() + filled_, voice + done, bytes);
    if (carrier != nullptr)
      std::memcpy(carrier_.get() + filled_, carrier + done, bytes);
    else
      std::memset(carrier_.get() + filled_, 0, bytes);
    std::memcpy(output + done, answer_.get() + filled_, bytes);
    filled_ += k;
    done += k;
    if (filled_ == period_) runPeriod();
  }
}

void PluginEngine::runPeriod() {
  // This period through the engine, with the messages played during it; its answer
  // plays while the next period gathers.
  periodMidi_ = 0;
  engine_.parameters().store(settings_);
  engine_.playing().store(playing_);
  engine_.process(voice_.get(), carrier_.get(), answer_.get(), period_);
  filled_ = 0;
}

// A small LV2 host over liblilv for the plugin's tests: the plugin found by URI in a
// bundle folder, instances at a rate of their own, controls set by symbol, audio run in
// host blocks of any size with MIDI events placed at their samples. The only test file
// that speaks lilv and LV2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A MIDI message at an absolute sample of the stream.
struct HostMidiEvent {
  std::int64_t sample = 0;
  std::vector<std::uint8_t> bytes;
};

class LilvHost {
 public:
  // The plugins under `lv2Path` (a folder of bundles, as LV2_PATH names it). Throws when
  // `uri` is not among them.
  LilvHost(const std::string& lv2Path, const std::string& uri);
  ~LilvHost();
  LilvHost(const LilvHost&) = delete;
  LilvHost& operator=(const LilvHost&) = delete;

  struct World;
  World& world() { return *world_; }

 private:
  std::unique_ptr<World> world_;
};

class HostedPlugin {
 public:
  // An instance at `rate`, activated, every control at its default. `carrierConnected`
  // false leaves the carrier port unconnected (null), as hosts may for a sidechain; the
  // MIDI port likewise with `midiConnected`. Throws when the plugin does not instantiate.
  HostedPlugin(LilvHost& host, double rate, bool carrierConnected = true, bool midiConnected = true);
  ~HostedPlugin();
  HostedPlugin(const HostedPlugin&) = delete;
  HostedPlugin& operator=(const HostedPlugin&) = delete;

  // Sets the control port `symbol` (throws for an unknown symbol). Between blocks.
  void set(const std::string& symbol, float value);
  // The latency port's value after the last block (-1 before any).
  float latency() const;

  // One host block of `n` samples (up to kMaxBlock): `events` [first, last) with samples
  // relative to the block's start go into the MIDI port's sequence. Allocates nothing.
  void runBlock(const float* voice, const float* carrier, float* output, int n,
                const HostMidiEvent* first = nullptr, const HostMidiEvent* last = nullptr);

  // A whole signal in blocks whose sizes come from `blocks` in turn (cycled), `events`
  // (sorted, absolute samples) each in the block it falls in; `carrier` empty: silence
  // (or unconnected). Returns the output, as long as `voice`.
  std::vector<float> process(const std::vector<float>& voice, const std::vector<float>& carrier,
                             const std::vector<HostMidiEvent>& events, const std::vector<int>& blocks);

  static constexpr int kMaxBlock = 4096;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

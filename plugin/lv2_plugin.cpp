// The LV2 face of vokari: the descriptor, the ports and the event sequence. Everything
// behind it is PluginEngine; this is the only file that speaks LV2.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "plugin/plugin_engine.h"

namespace {

constexpr const char* kUri = "urn:vokari:plugin";

// The ports, as vokari.ttl numbers them.
enum Port : std::uint32_t {
  kVoice = 0,
  kCarrier,
  kOutput,
  kEvents,
  kLatency,
  kOrder,
  kPitchFactor,
  kExcitation,
  kImpulses,
  kVoices,
  kEmphasis,
  kGain,
  kKeyboard,
  kConsonants,
  kMatchLevel,
  kSynth,
  kFormantShift,
  kPortCount
};

struct Instance {
  PluginEngine engine;
  LV2_URID midiEvent = 0;  // 0: the host maps no URIDs, so no MIDI is read
  const float* voice = nullptr;
  const float* carrier = nullptr;
  float* output = nullptr;
  const LV2_Atom_Sequence* events = nullptr;
  float* latency = nullptr;
  const float* controls[kPortCount] = {};
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  auto* self = new (std::nothrow) Instance;
  if (self == nullptr) return nullptr;
  std::string error;
  if (!self->engine.prepare(rate, error)) {
    delete self;
    return nullptr;
  }
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0 && features[i]->data != nullptr) {
      auto* map = static_cast<LV2_URID_Map*>(features[i]->data);
      self->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
    }
  }
  return self;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
  auto* self = static_cast<Instance*>(handle);
  switch (port) {
    case kVoice: self->voice = static_cast<const float*>(data); break;
    case kCarrier: self->carrier = static_cast<const float*>(data); break;
    case kOutput: self->output = static_cast<float*>(data); break;
    case kEvents: self->events = static_cast<const LV2_Atom_Sequence*>(data); break;
    case kLatency: self->latency = static_cast<float*>(data); break;
    default:
      if (port < kPortCount) self->controls[port] = static_cast<const float*>(data);
      break;
  }
}

void activate(LV2_Handle handle) { static_cast<Instance*>(handle)->engine.reset(); }

// The control's value, or `otherwise` while the host has connected nothing.
float control(const Instance& self, Port port, float otherwise) {
  return self.controls[port] != nullptr ? *self.controls[port] : otherwise;
}

PluginControls controlsOf(const Instance& self) {
  const PluginControls d;
  PluginControls c;
  c.order = control(self, kOrder, d.order);
  c.pitchFactor = control(self, kPitchFactor, d.pitchFactor);
  c.excitation = control(self, kExcitation, d.excitation);
  c.impulses = control(self, kImpulses, d.impulses);
  c.voices = control(self, kVoices, d.voices);
  c.emphasis = control(self, kEmphasis, d.emphasis);
  c.gainDb = control(self, kGain, d.gainDb);
  c.keyboard = control(self, kKeyboard, d.keyboard);
  c.consonants = control(self, kConsonants, d.consonants);
  c.matchLevel = control(self, kMatchLevel, d.matchLevel);
  c.synth = control(self, kSynth, d.synth);
  c.formantShift = control(self, kFormantShift, d.formantShift);
  return c;
}

void run(LV2_Handle handle, std::uint32_t samples) {
  auto* self = static_cast<Instance*>(handle);
  PluginEngine& engine = self->engine;
  if (self->latency != nullptr) *self->latency = static_cast<float>(engine.latency());
  if (self->voice == nullptr || self->output == nullptr) return;
  engine.setControls(controlsOf(*self));
  const int n = static_cast<int>(samples);
  int done = 0;
  if (self->events != nullptr && self->midiEvent != 0) {
    // The host's buffer is read byte-wise: hosts need not align it (jalv's events lie on
    // 4-byte boundaries), and an event that claims more than the sequence holds ends it.
    const auto* base = reinterpret_cast<const std::uint8_t*>(self->events);
    LV2_Atom sequence;
    std::memcpy(&sequence, base, sizeof sequence);
    if (sequence.size >= sizeof(LV2_Atom_Sequence_Body)) {
      const std::uint8_t* at = base + sizeof(LV2_Atom) + sizeof(LV2_Atom_Sequence_Body);
      const std::uint8_t* end = base + sizeof(LV2_Atom) + sequence.size;
      while (end - at >= static_cast<std::ptrdiff_t>(sizeof(LV2_Atom_Event))) {
        LV2_Atom_Event ev;
        std::memcpy(&ev, at, sizeof ev);
        const std::uint8_t* body = at + sizeof ev;
        if (ev.body.size > static_cast<std::uint64_t>(end - body)) break;
        if (ev.body.type == self->midiEvent) {
          // Each message at its frame: the samples before it first. Frames out of order or
          // beyond the block count as the place reached so far.
          const std::int64_t frame = ev.time.frames;
          const int to = frame <= done ? done : frame >= n ? n : static_cast<int>(frame);
          if (to > done) {
            engine.run(self->voice + done, self->carrier ? self->carrier + done : nullptr, self->output + done,
                       to - done);
            done = to;
          }
          engine.receiveMidi(body, ev.body.size);
        }
        at += lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof ev) + ev.body.size);
      }
    }
  }
  engine.run(self->voice + done, self->carrier ? self->carrier + done : nullptr, self->output + done, n - done);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kUri, instantiate, connectPort, activate, run, deactivate, cleanup,
                                    extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}

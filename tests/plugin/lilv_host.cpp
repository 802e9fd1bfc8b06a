/*
 * Runs an LV2 plugin inside the calling process through lilv. LilvHost loads the bundles under one
 * path, finds the plugin by URI and keeps the URID table; HostedPlugin instantiates the plugin,
 * connects its ports and activates it. process() cuts a whole signal into blocks and hands each,
 * with its MIDI events, to runBlock(), which writes the events into the atom buffer, connects the
 * audio ports and runs the instance. A HostedPlugin points into its LilvHost's World, so the host
 * must outlive it.
 */
#include "tests/plugin/lilv_host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

// The plugin is given the addresses of map and mapFeature, so a World must stay where it was made;
// LilvHost holds it by unique_ptr.
struct LilvHost::World {
  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  // The host's URIDs, one table per world.
  std::mutex mapLock;
  std::map<std::string, LV2_URID> urids;
  LV2_URID_Map map{};
  LV2_Feature mapFeature{};
  const LV2_Feature* features[2] = {};

  LV2_URID idOf(const char* uri) {
    std::lock_guard<std::mutex> hold(mapLock);
    // The new id is worked out before the insertion, so ids run 1, 2, 3 and never 0, which LV2
    // reserves. For a URI already in the table, emplace changes nothing and returns the existing
    // entry with its first id.
    auto [at, added] = urids.emplace(uri, static_cast<LV2_URID>(urids.size() + 1));
    return at->second;
  }
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<World*>(handle)->idOf(uri);
  }
};

LilvHost::LilvHost(const std::string& lv2Path, const std::string& uri) : world_(std::make_unique<World>()) {
  World& w = *world_;
  w.world = lilv_world_new();
  LilvNode* path = lilv_new_string(w.world, lv2Path.c_str());
  // The path must be set before lilv_world_load_all, which reads it to find the bundles.
  lilv_world_set_option(w.world, LILV_OPTION_LV2_PATH, path);
  lilv_node_free(path);
  lilv_world_load_all(w.world);
  LilvNode* u = lilv_new_uri(w.world, uri.c_str());
  w.plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), u);
  lilv_node_free(u);
  // The destructor does not run for a constructor that throws, so the world is freed here.
  if (w.plugin == nullptr) {
    lilv_world_free(w.world);
    throw std::runtime_error("no plugin " + uri + " under " + lv2Path);
  }
  w.map.handle = &w;
  w.map.map = &World::mapUri;
  w.mapFeature.URI = LV2_URID__map;
  w.mapFeature.data = &w.map;
  w.features[0] = &w.mapFeature;
  w.features[1] = nullptr;
}

LilvHost::~LilvHost() { lilv_world_free(world_->world); }

struct HostedPlugin::Impl {
  LilvHost::World* w = nullptr;
  LilvInstance* instance = nullptr;
  // Sized once in the constructor: the plugin holds pointers to the elements, so the vector must
  // not be resized while the instance lives.
  std::vector<float> controls;  // one per port, defaults for control inputs
  float latency = -1.0f;
  std::uint32_t voice = 0, carrier = 0, output = 0, midi = 0, latencyPort = 0;
  bool carrierConnected = true, midiConnected = true;
  LV2_URID sequence = 0, midiEvent = 0;
  std::vector<std::uint64_t> atoms;  // the MIDI port's sequence, 8-byte aligned
  std::vector<float> silence, scratch;

  std::uint32_t indexOf(const char* symbol) const {
    LilvNode* s = lilv_new_string(w->world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(w->plugin, s);
    lilv_node_free(s);
    if (port == nullptr) throw std::runtime_error(std::string("no port ") + symbol);
    return lilv_port_get_index(w->plugin, port);
  }
};

HostedPlugin::HostedPlugin(LilvHost& host, double rate, bool carrierConnected, bool midiConnected)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.w = &host.world();
  m.carrierConnected = carrierConnected;
  m.midiConnected = midiConnected;
  m.sequence = m.w->idOf(LV2_ATOM__Sequence);
  m.midiEvent = m.w->idOf(LV2_MIDI__MidiEvent);
  m.instance = lilv_plugin_instantiate(m.w->plugin, rate, m.w->features);
  if (m.instance == nullptr) throw std::runtime_error("the plugin did not instantiate");
  const std::uint32_t ports = lilv_plugin_get_num_ports(m.w->plugin);
  std::vector<float> mins(ports), maxs(ports), defaults(ports);
  lilv_plugin_get_port_ranges_float(m.w->plugin, mins.data(), maxs.data(), defaults.data());
  m.controls.assign(ports, 0.0f);
  // lilv gives NaN for a port without a default; such a port keeps 0.
  for (std::uint32_t i = 0; i < ports; ++i)
    if (!std::isnan(defaults[i])) m.controls[i] = defaults[i];
  m.voice = m.indexOf("voice");
  m.carrier = m.indexOf("carrier");
  m.output = m.indexOf("output");
  m.midi = m.indexOf("midi_in");
  m.latencyPort = m.indexOf("latency");
  m.atoms.assign(8192, 0);
  m.silence.assign(kMaxBlock, 0.0f);
  m.scratch.assign(kMaxBlock, 0.0f);
  // Control ports stay connected to their slots; audio ports are connected per block.
  LilvNode* control = lilv_new_uri(m.w->world, LV2_CORE__ControlPort);
  // The latency port is an output and gets its own field. The other slots are what set() changes,
  // and the plugin sees a new value at its next run.
  for (std::uint32_t i = 0; i < ports; ++i)
    if (lilv_port_is_a(m.w->plugin, lilv_plugin_get_port_by_index(m.w->plugin, i), control))
      lilv_instance_connect_port(m.instance, i, i == m.latencyPort ? &m.latency : &m.controls[i]);
  lilv_node_free(control);
  lilv_instance_connect_port(m.instance, m.midi, m.midiConnected ? m.atoms.data() : nullptr);
  lilv_instance_connect_port(m.instance, m.carrier, nullptr);
  lilv_instance_activate(m.instance);
}

HostedPlugin::~HostedPlugin() {
  lilv_instance_deactivate(impl_->instance);
  lilv_instance_free(impl_->instance);
}

void HostedPlugin::set(const std::string& symbol, float value) {
  impl_->controls[impl_->indexOf(symbol.c_str())] = value;
}

// Stays at -1 until the plugin first writes its latency port.
float HostedPlugin::latency() const { return impl_->latency; }

void HostedPlugin::runBlock(const float* voice, const float* carrier, float* output, int n,
                            const HostMidiEvent* first, const HostMidiEvent* last) {
  Impl& m = *impl_;
  if (m.midiConnected) {
    // The sequence: a header, then each event (time, size, type, bytes) padded to 8 bytes.
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(m.atoms.data());
    seq->atom.type = m.sequence;
    seq->body.unit = 0;
    seq->body.pad = 0;
    // atom.size leaves out the 8-byte LV2_Atom header but counts the 8-byte sequence body and each
    // event with its padding. A 3-byte note takes 16 + 8 = 24 bytes, so a block with one note has
    // size 32.
    std::uint32_t size = sizeof(LV2_Atom_Sequence_Body);
    const std::size_t capacity = m.atoms.size() * sizeof(std::uint64_t);
    for (const HostMidiEvent* e = first; e != last; ++e) {
      const std::uint32_t bytes = static_cast<std::uint32_t>(e->bytes.size());
      const std::uint32_t room = sizeof(LV2_Atom_Event) + lv2_atom_pad_size(bytes);
      // The first event that does not fit the 65536-byte buffer is dropped, with those after it in
      // the block.
      if (sizeof(LV2_Atom) + size + room > capacity) break;
      auto* ev = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(&seq->body) + size);
      ev->time.frames = e->sample;
      ev->body.size = bytes;
      ev->body.type = m.midiEvent;
      std::memcpy(ev + 1, e->bytes.data(), bytes);
      size += room;
    }
    seq->atom.size = size;
  }
  lilv_instance_connect_port(m.instance, m.voice, const_cast<float*>(voice));
  // silence holds kMaxBlock zeros, so n must not exceed kMaxBlock when no carrier is given.
  if (m.carrierConnected)
    lilv_instance_connect_port(m.instance, m.carrier, const_cast<float*>(carrier ? carrier : m.silence.data()));
  lilv_instance_connect_port(m.instance, m.output, output);
  lilv_instance_run(m.instance, static_cast<std::uint32_t>(n));
}

// events must be sorted by sample, since the scan stops at the first one past the block; those at
// or beyond the end of voice are not delivered. blocks needs at least one size, each positive, and
// a carrier that is not empty must be as long as voice.
std::vector<float> HostedPlugin::process(const std::vector<float>& voice, const std::vector<float>& carrier,
                                         const std::vector<HostMidiEvent>& events,
                                         const std::vector<int>& blocks) {
  std::vector<float> out(voice.size(), 0.0f);
  std::vector<HostMidiEvent> local;
  std::size_t at = 0, next = 0, blockIndex = 0;
  while (at < voice.size()) {
    // The sizes are used in rotation and the last block is cut to fit: {256, 100} over 600 samples
    // gives 256, 100, 244. An event at sample 300 falls in the second block, at offset 300 - 256 =
    // 44.
    const int b = std::min<int>(blocks[blockIndex++ % blocks.size()], static_cast<int>(voice.size() - at));
    local.clear();
    while (next < events.size() && events[next].sample < static_cast<std::int64_t>(at + b)) {
      HostMidiEvent e = events[next++];
      e.sample -= static_cast<std::int64_t>(at);
      if (e.sample < 0) e.sample = 0;
      local.push_back(std::move(e));
    }
    runBlock(voice.data() + at, carrier.empty() ? nullptr : carrier.data() + at, out.data() + at, b,
             local.data(), local.data() + local.size());
    at += static_cast<std::size_t>(b);
  }
  return out;
}

// Fuzz target: the plugin's engine behind any host: any control values (raw floats, NaN
// and infinities among them), any MIDI bytes (any length, any status), host blocks of any
// size from 0 to 4096. The same stream fed one sample at a time, each MIDI message at its
// sample, must give the same output bit for bit: nothing the host does may reach the
// sound except the samples and the messages' places.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/plugin_engine.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

float nextFloat(FuzzInput& in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = bits << 8 | in.next();
  float f = 0.0f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

struct Message {
  std::size_t at;  // samples before it
  std::vector<std::uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  static const double kRates[] = {8000, 11025, 22050, 44100, 48000};
  const double rate = kRates[in.next() % 5];
  PluginControls c;
  float* fields[] = {&c.order, &c.pitchFactor, &c.excitation, &c.impulses, &c.voices,
                     &c.emphasis, &c.gainDb, &c.keyboard, &c.consonants, &c.matchLevel,
                     &c.synth, &c.formantShift};
  for (float* f : fields)
    if (in.next() & 1) *f = nextFloat(in);

  // The host's calls: blocks of samples and MIDI messages between them.
  std::vector<int> blocks;
  std::vector<Message> messages;
  std::size_t total = 0;
  while (in.more() && total < 12000) {
    const std::uint8_t op = in.next();
    if (op & 1) {
      const int n = (in.next() << 8 | in.next()) % 4097;
      blocks.push_back(n);
      total += static_cast<std::size_t>(n);
    } else {
      Message m{total, {}};
      const int length = in.next() % 6;
      for (int i = 0; i < length; ++i) m.bytes.push_back(in.next());
      messages.push_back(m);
      blocks.push_back(-1 - static_cast<int>(messages.size() - 1));
    }
  }
  std::vector<float> voice(total), carrier(total);
  for (std::size_t i = 0; i < total; ++i) {
    voice[i] = static_cast<float>(0.3 * std::sin(0.031 * i) + 0.2 * std::sin(0.0071 * i * (1 + i % 7)));
    carrier[i] = static_cast<float>((i % 97) / 97.0 - 0.5);
  }

  std::string error;
  PluginEngine host, twin;
  if (!host.prepare(rate, error) || !twin.prepare(rate, error)) std::abort();
  host.setControls(c);
  twin.setControls(c);
  std::vector<float> out(total), reference(total);
  std::size_t at = 0;
  for (int b : blocks) {
    if (b < 0) {
      const Message& m = messages[static_cast<std::size_t>(-1 - b)];
      host.receiveMidi(m.bytes.empty() ? nullptr : m.bytes.data(), static_cast<std::uint32_t>(m.bytes.size()));
      continue;
    }
    host.run(voice.data() + at, carrier.data() + at, out.data() + at, b);
    at += static_cast<std::size_t>(b);
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i <= total; ++i) {
    for (; next < messages.size() && messages[next].at == i; ++next)
      twin.receiveMidi(messages[next].bytes.empty() ? nullptr : messages[next].bytes.data(),
                       static_cast<std::uint32_t>(messages[next].bytes.size()));
    if (i < total) twin.run(voice.data() + i, carrier.data() + i, reference.data() + i, 1);
  }
  if (total > 0 && std::memcmp(out.data(), reference.data(), total * sizeof(float)) != 0) std::abort();
  if (host.latency() != host.period()) std::abort();
  return 0;
}

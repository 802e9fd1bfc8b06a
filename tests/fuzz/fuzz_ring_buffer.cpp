// Fuzz target: RingBuffer driven by any sequence of init / put / get / release with any
// geometry and counts, checked against a plain queue model of the overwrite rule: a put
// that would make `capacity` records pending leaves none (the writer has lapped the
// reader), so after capacity + k puts the reader finds the last k.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "state/ring_buffer.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

struct Model {
  bool storage = false;
  std::uint32_t capacity = 0, recordSize = 0;
  std::deque<std::vector<std::uint8_t>> pending;
};

using Input = FuzzInput;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  RingBuffer ring;
  Model m;
  std::uint8_t fill = 0;  // record contents: a running counter, so order errors show
  while (in.more()) {
    const std::uint8_t op = in.next();
    switch (op % 4) {
      case 0: {  // init; capacity 0 or record size 0 is refused
        const std::uint32_t capacity = in.next() % 70;
        const std::uint32_t recordSize = in.next() % 9;
        const bool ok = ring.init(capacity, recordSize);
        if (ok != (capacity > 0 && recordSize > 0)) std::abort();
        m = Model{};
        if (ok) {
          m.storage = true;
          m.capacity = capacity;
          m.recordSize = recordSize;
        }
        break;
      }
      case 1: {  // put count records
        const std::uint32_t count = in.next() % 150;
        std::vector<std::uint8_t> records(std::size_t{count} * m.recordSize);
        for (auto& b : records) b = fill++;
        ring.put(records.empty() ? nullptr : records.data(), m.storage ? count : 0);
        if (!m.storage) break;
        for (std::uint32_t i = 0; i < count; ++i) {
          m.pending.emplace_back(records.begin() + i * m.recordSize,
                                 records.begin() + (i + 1) * m.recordSize);
          if (m.pending.size() == m.capacity) m.pending.clear();
        }
        break;
      }
      case 2: {  // get up to count records into an array of exactly that size
        const std::uint32_t count = in.next() % 150;
        const std::size_t rs = m.storage ? m.recordSize : 1;
        std::vector<std::uint8_t> out(count * rs + 1);  // +1: never a null data()
        const std::uint32_t got = ring.get(out.data(), count);
        std::uint32_t expected = 0;
        if (m.storage && count > 0)
          expected = static_cast<std::uint32_t>(std::min<std::size_t>(count, m.pending.size()));
        if (got != expected) std::abort();
        for (std::uint32_t i = 0; i < got; ++i) {
          if (std::memcmp(out.data() + i * rs, m.pending.front().data(), rs) != 0) std::abort();
          m.pending.pop_front();
        }
        break;
      }
      case 3:
        ring.release();
        m = Model{};
        break;
    }
    // The indices never leave the slots.
    if (m.storage && (ring.readIndex >= m.capacity || ring.writeIndex >= m.capacity)) std::abort();
  }
  return 0;
}

/*
 * Tracks which row each slot of a buffer holds, so unchanged rows need no second upload, and
 * detects buffer object support from the GL strings. A caller asks needsUpload, then reports with
 * uploaded once the data is there; configure and forget make every slot stale.
 */
#include "display/row_ring.h"

#include <algorithm>

void RowRing::configure(unsigned slots, int capacity) {
  capacity_ = capacity > 0 ? capacity : 0;
  stamps_.assign(slots, kEmpty);
  counts_.assign(slots, 0);
}

std::size_t RowRing::bufferBytes() const { return offsetBytes(slots()); }

std::size_t RowRing::offsetBytes(unsigned slot) const {
  // Each of a slot's capacity_ entries takes two floats: with capacity 1000 and 4-byte floats,
  // slot 3 starts at byte 24000.
  return static_cast<std::size_t>(slot) * static_cast<std::size_t>(capacity_) * 2 * sizeof(float);
}

bool RowRing::needsUpload(unsigned slot, std::uint64_t stamp, int count) const {
  // A slot outside the ring has no record, so it is due every time.
  if (slot >= slots()) return true;
  return stamps_[slot] != stamp || counts_[slot] != count || stamp == kEmpty;
}

void RowRing::uploaded(unsigned slot, std::uint64_t stamp, int count) {
  if (slot >= slots()) return;
  stamps_[slot] = stamp;
  counts_[slot] = count;
}

void RowRing::forget() {
  std::fill(stamps_.begin(), stamps_.end(), kEmpty);
  std::fill(counts_.begin(), counts_.end(), 0);
}

BufferObjects bufferObjectSupport(const char* version, const char* extensions) {
  int major = 0, minor = 0;
  if (version != nullptr) {
    // "4.5 (Compatibility Profile) Mesa 22.3.6", "1.4", "OpenGL ES 3.2 ..." (no digits
    // first: not a desktop GL version).
    const char* p = version;
    while (*p >= '0' && *p <= '9') major = major * 10 + (*p++ - '0');
    if (p != version && *p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') minor = minor * 10 + (*p++ - '0');
    } else {
      major = 0;
    }
  }
  if (major > 1 || (major == 1 && minor >= 5)) return BufferObjects::Core;
  if (extensions != nullptr) {
    static const char kName[] = "GL_ARB_vertex_buffer_object";
    const std::size_t n = sizeof kName - 1;
    for (const char* p = extensions; *p;) {
      while (*p == ' ') ++p;
      const char* end = p;
      while (*end && *end != ' ') ++end;
      // Whole words are compared, so a longer name that merely begins with this one does not
      // match.
      if (static_cast<std::size_t>(end - p) == n && std::equal(p, end, kName)) return BufferObjects::Arb;
      p = end;
    }
  }
  return BufferObjects::None;
}

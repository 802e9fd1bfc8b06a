#include "state/ring_buffer.h"

#include <cstddef>
#include <new>

namespace {

// Record bytes are copied with relaxed atomic accesses: a writer that has run a lap ahead
// of the reader may rewrite a slot while it is being read, and that must stay defined
// (the record then belongs to the data the overwrite rule loses anyway).
void storeBytes(std::uint8_t* slot, const std::uint8_t* from, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i)
    std::atomic_ref<std::uint8_t>(slot[i]).store(from[i], std::memory_order_relaxed);
}

void loadBytes(std::uint8_t* to, std::uint8_t* slot, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i)
    to[i] = std::atomic_ref<std::uint8_t>(slot[i]).load(std::memory_order_relaxed);
}

}  // namespace

RingBuffer::~RingBuffer() { release(); }

bool RingBuffer::init(std::uint32_t newCapacity, std::uint32_t newRecordSize) {
  release();
  // A buffer of no slots or of empty records could hold nothing; refuse it rather than
  // index past an empty allocation.
  if (newCapacity == 0 || newRecordSize == 0) return false;
  const std::size_t bytes = std::size_t{newCapacity} * std::size_t{newRecordSize};
  storage = new (std::nothrow) std::uint8_t[bytes];
  if (storage == nullptr) return false;
  capacity = newCapacity;
  recordSize = newRecordSize;
  readIndex.store(0, std::memory_order_relaxed);
  writeIndex.store(0, std::memory_order_relaxed);
  return true;
}

void RingBuffer::put(const void* records, std::uint32_t count) {
  if (storage == nullptr) return;
  const auto* from = static_cast<const std::uint8_t*>(records);
  std::uint32_t w = writeIndex.load(std::memory_order_relaxed);  // only put changes it
  for (std::uint32_t i = 0; i < count; ++i) {
    storeBytes(storage + std::size_t{w} * recordSize, from + std::size_t{i} * recordSize,
               recordSize);
    if (++w >= capacity) w = 0;
    writeIndex.store(w, std::memory_order_release);  // publishes the bytes just stored
  }
}

std::uint32_t RingBuffer::get(void* records, std::uint32_t count) {
  if (storage == nullptr) return 0;
  auto* to = static_cast<std::uint8_t*>(records);
  std::uint32_t r = readIndex.load(std::memory_order_relaxed);  // only get changes it
  if (r == writeIndex.load(std::memory_order_acquire)) return 0;
  if (count == 0) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    loadBytes(to + std::size_t{i} * recordSize, storage + std::size_t{r} * recordSize,
              recordSize);
    if (++r >= capacity) r = 0;
    readIndex.store(r, std::memory_order_release);
    // The acquire also makes the next slot's bytes visible before they are copied.
    if (r == writeIndex.load(std::memory_order_acquire)) return i + 1;
  }
  return count;
}

void RingBuffer::release() {
  if (storage == nullptr) return;
  delete[] storage;
  storage = nullptr;
  recordSize = 0;
  readIndex.store(0, std::memory_order_relaxed);
  writeIndex.store(0, std::memory_order_relaxed);
  capacity = 0;
}

// Fixed-capacity circular buffer of equal-sized records copied in and out as bytes.
// A write never fails: a writer a whole lap ahead of the reader overwrites what was
// pending. Safe for one writer thread and one reader thread without a lock (atomic
// indices, release/acquire publication, relaxed atomic copies of the record bytes);
// with more writers the owner must lock around every put and get.
#pragma once

#include <atomic>
#include <cstdint>

class RingBuffer {
 public:
  RingBuffer() = default;
  ~RingBuffer();  // calls release()
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  // Releases any storage, then allocates capacity * recordSize bytes and empties the
  // buffer. False (and no storage) when the allocation fails. Set-up time only.
  bool init(std::uint32_t capacity, std::uint32_t recordSize);

  // Stores `count` contiguous records in order. Never blocks or allocates. Writer thread.
  void put(const void* records, std::uint32_t count);

  // Copies up to `count` records into `records`; returns how many (0 when empty).
  // Never blocks or allocates. Reader thread.
  std::uint32_t get(void* records, std::uint32_t count);

  // Frees the storage (if any) and sets every number to 0. Set-up / tear-down only.
  void release();

  std::uint8_t* storage = nullptr;
  std::uint32_t recordSize = 0;
  std::atomic<std::uint32_t> readIndex{0};
  std::atomic<std::uint32_t> writeIndex{0};
  std::uint32_t capacity = 0;
};

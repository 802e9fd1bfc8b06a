// RingBuffer: the overwrite rule and the edge cases as a table of scripted cases, and a
// writer thread and a reader thread exchanging records without a lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "state/ring_buffer.h"

namespace {

// One step of a scripted case. Records are 32-bit values; put writes `values`, get asks
// for `count` records and expects exactly `values` back.
struct Step {
  enum Kind { Init, Put, Get, Release } kind;
  std::uint32_t count = 0;             // Init: capacity; Get: records asked for
  std::vector<std::uint32_t> values;   // Put: records written; Get: records expected
};

std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to) {  // [from, to)
  std::vector<std::uint32_t> v;
  for (std::uint32_t i = from; i < to; ++i) v.push_back(i);
  return v;
}

Step init(std::uint32_t capacity) { return {Step::Init, capacity, {}}; }
Step put(std::vector<std::uint32_t> v) { return {Step::Put, 0, std::move(v)}; }
Step release() { return {Step::Release, 0, {}}; }
Step get(std::uint32_t count, std::vector<std::uint32_t> expect) {
  return {Step::Get, count, std::move(expect)};
}
// `n` single-record puts of first, first+1, ...
std::vector<Step> putEach(std::uint32_t first, std::uint32_t n) {
  std::vector<Step> s;
  for (std::uint32_t i = 0; i < n; ++i) s.push_back(put({first + i}));
  return s;
}
std::vector<Step> getEach(std::uint32_t first, std::uint32_t n) {
  std::vector<Step> s;
  for (std::uint32_t i = 0; i < n; ++i) s.push_back(get(1, {first + i}));
  return s;
}
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Case {
  std::string name;
  std::vector<Step> steps;
  std::uint32_t readIndexAfter;   // where the indices end up
  std::uint32_t writeIndexAfter;
};

TEST(RingBuffer, ScriptedCases) {
  const std::vector<Case> cases = {
      {"fresh buffer holds nothing", {get(1, {})}, 0, 0},
      {"released buffer holds nothing",
       {init(32), put({7}), release(), get(1, {})}, 0, 0},
      {"a buffer without storage stores nothing", {put({1, 2}), get(2, {})}, 0, 0},
      {"one record in, the same record out, then empty",
       {init(32), put({0xDEADBEEF}), get(1, {0xDEADBEEF}), get(1, {})}, 1, 1},
      {"31 records come back in order",
       join({{init(32)}, putEach(100, 31), getEach(100, 31), {get(1, {})}}), 31, 31},
      {"32 puts without a get read as empty", join({{init(32)}, putEach(0, 32), {get(32, {})}}),
       0, 0},
      {"a get of 3 with 2 pending returns 2 and empties",
       {init(32), put({5, 6}), get(3, {5, 6}), get(1, {})}, 2, 2},
      {"a record in the last slot wraps the read index onto the write index",
       join({{init(32)}, putEach(0, 31), {get(31, range(0, 31)), put({77}), get(3, {77}),
                                          get(1, {})}}),
       0, 0},
      {"capacity 4: 4 puts lose everything", join({{init(4)}, putEach(1, 4), {get(4, {})}}), 0, 0},
      {"capacity 4: 5 puts leave the fifth", join({{init(4)}, putEach(1, 5), {get(4, {5})}}), 1,
       1},
      {"capacity 4: 6 puts leave the last two", join({{init(4)}, putEach(1, 6), {get(4, {5, 6})}}),
       2, 2},
      {"a put of several records stores them in order",
       {init(8), put({1, 2, 3, 4, 5}), get(2, {1, 2}), get(8, {3, 4, 5})}, 5, 5},
      {"a get of 0 records copies nothing", {init(8), put({9}), get(0, {}), get(1, {9})}, 1, 1},
      {"init again frees the old records and starts empty",
       {init(32), put({1, 2, 3}), init(16), get(4, {}), put({4}), get(4, {4})}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RingBuffer ring;
    for (const auto& s : c.steps) {
      switch (s.kind) {
        case Step::Init:
          ASSERT_TRUE(ring.init(s.count, sizeof(std::uint32_t)));
          EXPECT_EQ(ring.capacity, s.count);
          EXPECT_EQ(ring.recordSize, sizeof(std::uint32_t));
          break;
        case Step::Put:
          ring.put(s.values.data(), static_cast<std::uint32_t>(s.values.size()));
          break;
        case Step::Get: {
          // Guard words around the destination catch a copy past the count returned.
          std::vector<std::uint32_t> out(s.count + 2, 0xA5A5A5A5u);
          std::uint32_t n = ring.get(out.data() + 1, s.count);
          ASSERT_EQ(n, s.values.size());
          EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 1, out.begin() + 1 + n), s.values);
          EXPECT_EQ(out.front(), 0xA5A5A5A5u);
          for (std::size_t i = 1 + n; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5A5A5A5u);
          break;
        }
        case Step::Release:
          ring.release();
          EXPECT_EQ(ring.storage, nullptr);
          EXPECT_EQ(ring.capacity, 0u);
          EXPECT_EQ(ring.recordSize, 0u);
          break;
      }
    }
    EXPECT_EQ(ring.readIndex.load(), c.readIndexAfter);
    EXPECT_EQ(ring.writeIndex.load(), c.writeIndexAfter);
  }
}

// Records of any size travel as raw bytes, across the wrap-around.
TEST(RingBuffer, OddSizedRecordsKeepTheirBytes) {
  struct Record {
    std::uint8_t bytes[7];
  };
  RingBuffer ring;
  ASSERT_TRUE(ring.init(5, sizeof(Record)));
  for (int round = 0; round < 12; ++round) {
    Record in[3], out[3] = {};
    for (int r = 0; r < 3; ++r)
      for (int b = 0; b < 7; ++b) in[r].bytes[b] = static_cast<std::uint8_t>(round * 31 + r * 7 + b);
    ring.put(in, 3);
    ASSERT_EQ(ring.get(out, 3), 3u) << round;
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0) << round;
  }
}

TEST(RingBuffer, EmptyGeometryIsRefused) {
  RingBuffer ring;
  EXPECT_FALSE(ring.init(0, 4));
  EXPECT_FALSE(ring.init(4, 0));
  EXPECT_EQ(ring.storage, nullptr);
  std::uint32_t v = 1;
  ring.put(&v, 1);
  EXPECT_EQ(ring.get(&v, 1), 0u);
}

// One writer thread, one reader thread, no lock: every record arrives intact and in order
// while the reader keeps up. The writer waits (test-side flow control, reading the reader's
// index) whenever it would otherwise lap the reader.
TEST(RingBuffer, WriterAndReaderThreadsWithoutALock) {
  struct Record {
    std::uint32_t value;
    std::uint32_t check;  // ~value: a torn or stale record shows
  };
  constexpr std::uint32_t kCapacity = 64;  // small, so the indices wrap thousands of times
  constexpr std::uint32_t kRecords = 200000;
  RingBuffer ring;
  ASSERT_TRUE(ring.init(kCapacity, sizeof(Record)));

  std::thread writer([&] {
    for (std::uint32_t v = 0; v < kRecords; ++v) {
      for (;;) {
        std::uint32_t w = ring.writeIndex.load(std::memory_order_relaxed);
        std::uint32_t r = ring.readIndex.load(std::memory_order_acquire);
        if ((w + kCapacity - r) % kCapacity < kCapacity - 1) break;
        std::this_thread::yield();
      }
      Record rec{v, ~v};
      ring.put(&rec, 1);
    }
  });

  std::uint32_t expected = 0;
  std::uint32_t bad = 0;
  Record batch[16];
  while (expected < kRecords) {
    std::uint32_t n = ring.get(batch, 16);
    if (n == 0) {
      std::this_thread::yield();
      continue;
    }
    for (std::uint32_t i = 0; i < n; ++i, ++expected)
      if (batch[i].value != expected || batch[i].check != ~expected) ++bad;
  }
  writer.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(expected, kRecords);
  EXPECT_EQ(ring.get(batch, 1), 0u);
}

// What each side did before its call is seen by the other side after its own call, ordered
// by the ring alone. Writer: a plain (not atomic) value per record, written just before the
// put that stores the record, read by the reader after get returned it. Reader: a plain
// value per record, written just before the get that takes it, read by the writer once the
// read index it loads (as a writer checking for room does) has moved past the record. The
// test's own pacing uses relaxed loads and stores, which order nothing, so under
// ThreadSanitizer a ring whose release or acquire is relaxed races on those values.
TEST(RingBuffer, WhatEachSideDidBeforeItsCallIsSeenAfterTheOthersCall) {
  constexpr std::uint32_t kCapacity = 8;
  constexpr std::uint32_t kRecords = 20000;
  RingBuffer ring;
  ASSERT_TRUE(ring.init(kCapacity, sizeof(std::uint32_t)));
  std::vector<std::uint32_t> beforePut(kRecords, 0), beforeGet(kRecords, 0);
  std::atomic<std::uint32_t> taken{0};  // records the reader has finished with; pacing only
  std::uint32_t wrongAtWriter = 0;
  std::thread writer([&] {
    std::uint32_t checked = 0;  // the reader's values up to here were looked at
    for (std::uint32_t v = 0; v < kRecords; ++v) {
      // Room: fewer than capacity - 1 pending, or the put would overwrite.
      while (v - taken.load(std::memory_order_relaxed) >= kCapacity - 1) std::this_thread::yield();
      // The reader's values for the records the read index has passed.
      const std::uint32_t r = ring.readIndex.load(std::memory_order_acquire);
      const std::uint32_t passed = v - (v + kCapacity - r) % kCapacity;  // records taken
      for (; checked < passed; ++checked)
        if (beforeGet[checked] != 3 * checked + 2) ++wrongAtWriter;
      beforePut[v] = 5 * v + 1;
      ring.put(&v, 1);
    }
  });
  std::uint32_t wrongAtReader = 0;
  constexpr std::uint32_t kBatch = 3;  // a get of several records looks again after each
  for (std::uint32_t expected = 0; expected < kRecords;) {
    // Before the get that may take these records.
    for (std::uint32_t i = expected; i < std::min(expected + kBatch, kRecords); ++i) beforeGet[i] = 3 * i + 2;
    std::uint32_t got[kBatch] = {};
    const std::uint32_t n = ring.get(got, kBatch);
    if (n == 0) {
      std::this_thread::yield();
      continue;
    }
    for (std::uint32_t i = 0; i < n; ++i, ++expected)
      if (got[i] != expected || beforePut[got[i]] != 5 * got[i] + 1) ++wrongAtReader;
    taken.store(expected, std::memory_order_relaxed);
  }
  writer.join();
  EXPECT_EQ(wrongAtReader, 0u);
  EXPECT_EQ(wrongAtWriter, 0u);
}

}  // namespace

// The ALSA client's capture store: frames come out in the order they went in, across the
// wrap, whole frames of every channel; a full store keeps the newest frames. Checked
// against a plain std::deque under random pushes, pops, drops and direct writes.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "audio/sample_fifo.h"

namespace {

std::vector<float> ramp(float from, std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = from + static_cast<float>(i);
  return v;
}

TEST(SampleFifo, KeepsOrderAcrossTheWrapAndRefusesShortPops) {
  SampleFifo fifo;
  fifo.init(8, 1);
  EXPECT_EQ(fifo.push(ramp(0, 6).data(), 6), 0u);
  std::vector<float> out(8, -1.0f);
  ASSERT_TRUE(fifo.pop(out.data(), 4));
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), ramp(0, 4));
  EXPECT_EQ(fifo.push(ramp(6, 5).data(), 5), 0u);  // wraps: 2 + 5 held
  EXPECT_EQ(fifo.size(), 7u);
  EXPECT_FALSE(fifo.pop(out.data(), 8));  // more than held: nothing taken
  EXPECT_EQ(fifo.size(), 7u);
  ASSERT_TRUE(fifo.pop(out.data(), 7));
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 7), ramp(4, 7));
  EXPECT_EQ(fifo.size(), 0u);
}

TEST(SampleFifo, AFullStoreKeepsTheNewestFrames) {
  SampleFifo fifo;
  fifo.init(4, 2);
  std::vector<float> frames = ramp(0, 12);  // six stereo frames
  EXPECT_EQ(fifo.push(frames.data(), 3), 0u);
  EXPECT_EQ(fifo.push(frames.data() + 6, 3), 2u);  // two old frames make way
  std::vector<float> out(8);
  ASSERT_TRUE(fifo.pop(out.data(), 4));
  EXPECT_EQ(out, std::vector<float>({4, 5, 6, 7, 8, 9, 10, 11}));
  // More than the capacity at once: only the last four frames stay.
  EXPECT_EQ(fifo.push(frames.data(), 6), 2u);
  ASSERT_TRUE(fifo.pop(out.data(), 4));
  EXPECT_EQ(out, std::vector<float>({4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(SampleFifo, AgreesWithADequeUnderRandomUse) {
  for (std::size_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    SampleFifo fifo;
    fifo.init(37, channels);
    std::deque<float> model;  // samples, channels per frame
    std::mt19937 random(12345);
    float next = 0;
    std::vector<float> scratch(64 * channels);
    for (int step = 0; step < 20000; ++step) {
      const std::size_t n = random() % 45;
      switch (random() % 4) {
        case 0: {  // push
          for (std::size_t i = 0; i < n * channels; ++i) scratch[i] = next++;
          const std::size_t dropped = fifo.push(scratch.data(), n);
          for (std::size_t i = 0; i < n * channels; ++i) model.push_back(scratch[i]);
          std::size_t expectDropped = 0;
          while (model.size() > fifo.capacity() * channels) {
            for (std::size_t c = 0; c < channels; ++c) model.pop_front();
            ++expectDropped;
          }
          ASSERT_EQ(dropped, expectDropped);
          break;
        }
        case 1: {  // pop
          const bool enough = n * channels <= model.size();
          ASSERT_EQ(fifo.pop(scratch.data(), n), enough);
          if (enough)
            for (std::size_t i = 0; i < n * channels; ++i) {
              ASSERT_EQ(scratch[i], model.front());
              model.pop_front();
            }
          break;
        }
        case 2: {  // drop
          const std::size_t expect = std::min(n, model.size() / channels);
          ASSERT_EQ(fifo.drop(n), expect);
          for (std::size_t i = 0; i < expect * channels; ++i) model.pop_front();
          break;
        }
        default: {  // a device read straight into the store
          std::size_t room = 0;
          float* to = fifo.writeArea(room);
          ASSERT_LE(room, fifo.space());
          const std::size_t put = std::min(room, n);
          for (std::size_t i = 0; i < put * channels; ++i) {
            to[i] = next;
            model.push_back(next++);
          }
          fifo.commit(put);
        }
      }
      ASSERT_EQ(fifo.size() * channels, model.size());
    }
  }
}

}  // namespace

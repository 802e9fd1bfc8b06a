// When the picture timer asks for a picture: only for a frame not asked for before (or a new
// ring), only while the window can be seen, and never sooner than kMinPictureInterval after
// the last; a frame that came while hidden is asked for once the window is seen again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "display/picture_pacer.h"

namespace {

using namespace std::chrono_literals;
using Clock = PicturePacer::Clock;

// A clock well past its epoch, as a steady clock is once the machine has run a while.
const Clock::time_point t0 = Clock::time_point{} + 1h;

TEST(PicturePacer, AsksOnlyForNewFramesWhileVisibleAndAtMostEveryInterval) {
  constexpr auto kMin = PicturePacer::kMinPictureInterval;
  EXPECT_EQ(kMin, 16667us);  // at most 60 pictures a second
  struct Step {
    const char* what;
    std::chrono::microseconds at;  // after t0
    std::int64_t newest;
    std::uint32_t generation;
    bool visible;
    bool due;
  };
  const std::vector<Step> steps = {
      {"nothing published yet", 0us, -1, 1, true, false},
      {"the first frame", 1000us, 0, 1, true, true},
      {"the same frame a while later", 100000us, 0, 1, true, false},
      {"a new frame", 101000us, 1, 1, true, true},
      {"the next too soon", 101000us + kMin - 1us, 2, 1, true, false},
      {"the same one, the interval passed", 101000us + kMin, 2, 1, true, true},
      {"frames skipped: the newest", 200000us, 9, 1, true, true},
      {"a new ring, the same number", 300000us, 9, 2, true, true},
      {"a new ring starting over", 400000us, 0, 3, true, true},
      {"hidden: a new frame", 500000us, 1, 3, false, false},
      {"hidden: more frames", 600000us, 5, 3, false, false},
      {"hidden: a new ring", 650000us, 0, 4, false, false},
      {"seen again: the frame that came meanwhile", 700000us, 0, 4, true, true},
      {"seen again: nothing newer", 800000us, 0, 4, true, false},
  };
  PicturePacer pacer;
  EXPECT_TRUE(pacer.visible());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    pacer.setVisible(s.visible);
    EXPECT_EQ(pacer.visible(), s.visible);
    EXPECT_EQ(pacer.due(s.newest, s.generation, t0 + s.at), s.due);
  }
}

// The timer's pace against a stream's: frames every `hop`, the timer looking again when
// nextLookMilliseconds says. Every frame is drawn while frames come slower than the
// pictures may; when they come faster, at most 60 pictures a second (whole milliseconds:
// one every 17 ms), the newest each time.
TEST(PicturePacer, FollowsTheStreamUpToSixtyPicturesASecond) {
  struct Case { std::chrono::microseconds hop; int frames; int pictures; };
  // 1024 of 22050 Hz, 512 of 48000 Hz, 64 of 48000 Hz, over one second.
  for (const Case c : {Case{46440us, 21, 21}, Case{10667us, 93, 59}, Case{1333us, 750, 59}}) {
    SCOPED_TRACE(c.hop.count());
    PicturePacer pacer;
    std::int64_t newest = -1;
    int pictures = 0;
    std::vector<std::int64_t> drawn;
    auto nextFrame = t0 + c.hop;
    for (auto now = t0; now < t0 + 1s;) {
      while (nextFrame <= now) ++newest, nextFrame += c.hop;
      if (pacer.due(newest, 1, now)) {
        ++pictures;
        drawn.push_back(newest);
      }
      now += std::chrono::milliseconds(pacer.nextLookMilliseconds(newest, 1, now));
    }
    EXPECT_NEAR(newest + 1, c.frames, c.frames / 100 + 2);
    EXPECT_LE(pictures, 60);
    EXPECT_NEAR(pictures, c.pictures, 2);
    for (std::size_t i = 1; i < drawn.size(); ++i) EXPECT_GT(drawn[i], drawn[i - 1]);
  }
}

// Where the timer looks next: the rest of the interval when a new frame waits for it,
// its ordinary pace otherwise, and seldom while nothing can be seen.
TEST(PicturePacer, LooksAgainWhenTheIntervalEndsAndSeldomWhileHidden) {
  PicturePacer pacer;
  EXPECT_EQ(pacer.nextLookMilliseconds(-1, 1, t0), PicturePacer::kTimerMilliseconds);
  ASSERT_TRUE(pacer.due(0, 1, t0));
  EXPECT_EQ(pacer.nextLookMilliseconds(0, 1, t0 + 1ms), PicturePacer::kTimerMilliseconds);  // nothing new
  EXPECT_EQ(pacer.nextLookMilliseconds(1, 1, t0 + 1ms), 16);   // 15.667 ms left, rounded up
  EXPECT_EQ(pacer.nextLookMilliseconds(1, 1, t0 + 16ms), 1);   // 0.667 ms left
  EXPECT_EQ(pacer.nextLookMilliseconds(1, 2, t0 + 10ms), 7);   // a new ring waits as well
  pacer.setVisible(false);
  EXPECT_EQ(pacer.nextLookMilliseconds(1, 1, t0 + 1ms), PicturePacer::kHiddenTimerMilliseconds);
  EXPECT_GT(PicturePacer::kHiddenTimerMilliseconds, 10 * PicturePacer::kTimerMilliseconds);
}

}  // namespace

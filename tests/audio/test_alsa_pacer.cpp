// When the ALSA client calls back. First the rule itself on a table of states; then a
// simulated device and frame cycle: a capture that arrives in fragments or in bursts of
// two blocks, a playback that drains at the stream's rate and reports what it holds more
// or less finely, and a frame cycle that answers each callback some time later (a
// callback that comes before the answer plays silence, as the block exchange does). Paced
// by AlsaPacer, no callback finds the last one unanswered, the playback never runs dry,
// the capture store stays bounded and every block is heard after the same time; a loop
// that calls back whenever a captured block is there (as RtAudio's ALSA loop does) fails
// the same simulation with bursts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "audio/alsa_pacer.h"

namespace {

TEST(AlsaPacer, TheRuleOnATableOfStates) {
  const AlsaPacer pacer(pacingForBlock(1024));
  const AlsaPacing& p = pacer.pacing();
  EXPECT_EQ(p.block, 1024u);
  EXPECT_EQ(p.target, 512u);
  EXPECT_EQ(p.low, 128u);
  EXPECT_EQ(p.minGap, 512u);
  EXPECT_EQ(p.backlog, 2048u);
  EXPECT_EQ(p.stuck, 2048u);
  EXPECT_EQ(pacer.prefill(), 512u);
  struct Case {
    std::size_t captured, queued, since;
    AlsaStep step;
    const char* why;
  };
  const std::vector<Case> cases = {
      {1024, 512, 1024, AlsaStep::Callback, "a block, the playback down to its target"},
      {1023, 512, 1024, AlsaStep::Wait, "no whole block yet"},
      {1024, 513, 1024, AlsaStep::Wait, "the playback still holds more than its target"},
      {1024, 300, 511, AlsaStep::Wait, "too soon after the last callback"},
      {1024, 127, 10, AlsaStep::Callback, "running low: no gap is waited for"},
      {1000, 127, 10, AlsaStep::Silence, "running low without a block: a block of zeros"},
      {1000, 0, 5000, AlsaStep::Silence, "dry"},
      {3072, 2000, 0, AlsaStep::Wait, "a backlog of two blocks may wait"},
      {1024, 700, 2047, AlsaStep::Wait, "the playback above its target, not yet for two blocks"},
      {1024, 700, 2048, AlsaStep::Callback, "the playback stuck above its target for two blocks"},
      {1023, 700, 9000, AlsaStep::Wait, "stuck, but no whole block to call back with"},
      {3073, 2000, 0, AlsaStep::DropBlock, "more than two blocks of backlog"},
      {5000, 0, 0, AlsaStep::DropBlock, "dropped before anything else"},
  };
  for (const Case& c : cases) EXPECT_EQ(pacer.next(c.captured, c.queued, c.since), c.step) << c.why;
}

TEST(AlsaPacer, TrimsASurplusThatStayedForAWholeWindow) {
  AlsaPacer pacer(pacingForBlock(1024));
  const AlsaPacing& p = pacer.pacing();
  EXPECT_EQ(p.keep, 128u);
  EXPECT_EQ(p.trimAbove, 256u);
  // A window whose least surplus is 700: all but `keep` of it goes, once.
  for (int i = 1; i < p.trimWindow; ++i) ASSERT_EQ(pacer.trimAfterCallback(700 + (i % 5) * 50), 0u) << i;
  EXPECT_EQ(pacer.trimAfterCallback(900), 700u - 128u);
  // The next window: one callback found the store nearly empty, so nothing is trimmed.
  for (int i = 1; i < p.trimWindow; ++i) ASSERT_EQ(pacer.trimAfterCallback(i == 30 ? 10 : 800), 0u) << i;
  EXPECT_EQ(pacer.trimAfterCallback(800), 0u);
  // A surplus no higher than trimAbove stays.
  for (int i = 1; i < p.trimWindow; ++i) ASSERT_EQ(pacer.trimAfterCallback(256), 0u);
  EXPECT_EQ(pacer.trimAfterCallback(256), 0u);
  // Pieces of the capture larger than `keep`: a trim keeps the largest of the window.
  for (int i = 1; i < p.trimWindow; ++i) {
    pacer.noteCapture(i == 7 ? 441 : 110);
    ASSERT_EQ(pacer.trimAfterCallback(1000), 0u);
  }
  EXPECT_EQ(pacer.trimAfterCallback(1000), 1000u - 441u);
  // ...and trims only above it by `keep` more.
  for (int i = 1; i < p.trimWindow; ++i) {
    pacer.noteCapture(1023);
    ASSERT_EQ(pacer.trimAfterCallback(1100), 0u);
  }
  EXPECT_EQ(pacer.trimAfterCallback(1100), 0u);
  // A restart forgets a window begun.
  for (int i = 1; i < p.trimWindow; ++i) ASSERT_EQ(pacer.trimAfterCallback(5), 0u);
  pacer.restart();
  for (int i = 1; i < p.trimWindow; ++i) ASSERT_EQ(pacer.trimAfterCallback(600), 0u);
  EXPECT_EQ(pacer.trimAfterCallback(600), 600u - 128u);
}

TEST(AlsaPacer, PacingScalesWithTheBlock) {
  for (std::size_t block : {51u, 256u, 1024u, 2048u}) {
    const AlsaPacing p = pacingForBlock(block);
    EXPECT_EQ(p.block, block);
    EXPECT_GE(p.low, 1u);
    EXPECT_LT(p.low, p.target);
    EXPECT_LE(p.target, block);
    EXPECT_LE(p.minGap, block);
    EXPECT_LE(p.target, 512u);
    EXPECT_GT(p.stuck, p.block + p.minGap);  // never sooner than a late callback would come
    EXPECT_EQ(p.trimWindow, std::max<int>(16, static_cast<int>(65536 / block)));
  }
}

// The simulated device, in frames of time.
struct Device {
  std::size_t fragment;      // the capture arrives in pieces of this many frames...
  std::size_t jitter;        // ...each up to this much later than due (never out of order)
  std::size_t granularity;   // the playback reports what it holds rounded up to this
  std::size_t answer;        // the frame cycle answers a callback this much later
  std::size_t stallAt = 0;   // the capture stops here (0: never)...
  std::size_t stallFor = 0;  // ...for this long, then delivers what it held at once
};

struct Outcome {
  int callbacks = 0, silentAnswers = 0, silenceBlocks = 0, drops = 0;
  std::size_t dryFrames = 0, mostCaptured = 0, fewestGap = 1u << 30;
  std::size_t latencyLow = 1u << 30, latencyHigh = 0;  // capture of a block's first frame to its playing
  std::size_t latencyFirst = 0, latencyLast = 0;       // after the warm-up; at the end
  int trims = 0;
};

// Runs `seconds` of stream at 22050 Hz; `paced` chooses the pacer, else a callback for
// every block as soon as it is captured.
Outcome simulate(const Device& d, bool paced, double seconds, unsigned seed = 7) {
  const std::size_t block = 1024, total = static_cast<std::size_t>(seconds * 22050);
  AlsaPacer pacer(pacingForBlock(block));
  std::mt19937 random(seed);
  Outcome o;
  std::size_t captured = 0, capturedTotal = 0;  // in the store; ever delivered
  std::size_t consumedFrames = 0;              // frames taken out of the store (or dropped)
  std::size_t nextDelivery = d.fragment, delivered = 0;
  long queued = -1;  // the playback: -1 until it starts
  std::size_t lastCall = 0, answeredAt = 0;
  bool unanswered = false;
  const std::size_t warmUp = 22050;  // the first second settles
  const std::size_t tick = 22;       // about a millisecond: the client's look
  for (std::size_t now = 0; now < total; now += tick) {
    // The capture: fragment k is complete at k * fragment, delivered up to `jitter` later.
    const bool stalled = d.stallFor > 0 && now >= d.stallAt && now < d.stallAt + d.stallFor;
    while (!stalled && nextDelivery <= now) {
      captured += d.fragment;
      capturedTotal += d.fragment;
      pacer.noteCapture(d.fragment);
      delivered += d.fragment;
      nextDelivery = delivered + d.fragment + (d.jitter ? random() % (d.jitter + 1) : 0);
      nextDelivery = std::max(nextDelivery, now + 1);
    }
    if (unanswered && now >= answeredAt) unanswered = false;
    if (queued >= 0) {
      queued -= static_cast<long>(tick);
      if (queued < 0) {
        if (now > warmUp) o.dryFrames += static_cast<std::size_t>(-queued);
        queued = 0;
      }
    }
    if (queued < 0) {
      if (captured < block) continue;
      queued = static_cast<long>(pacer.prefill());
      lastCall = now - 22050;
    }
    const std::size_t reported =
        (static_cast<std::size_t>(queued) + d.granularity - 1) / d.granularity * d.granularity;
    AlsaStep step = AlsaStep::Wait;
    if (paced) {
      step = pacer.next(captured, reported, now - lastCall);
      if (step == AlsaStep::DropBlock) {
        captured -= block;
        consumedFrames += block;
        if (now > warmUp) ++o.drops;
        step = pacer.next(captured, reported, now - lastCall);
      }
    } else if (captured >= block) {
      step = AlsaStep::Callback;
    }
    if (step == AlsaStep::Wait) continue;
    if (step == AlsaStep::Silence) {
      if (now > warmUp) ++o.silenceBlocks;
      queued += static_cast<long>(block);
      lastCall = now;
      continue;
    }
    // A callback on the oldest captured block: its first frame was captured at
    // consumedFrames (frames are delivered in order), and is heard once what the
    // playback holds has played.
    if (now > warmUp) {
      ++o.callbacks;
      if (unanswered) ++o.silentAnswers;
      o.fewestGap = std::min(o.fewestGap, now - lastCall);
      o.mostCaptured = std::max(o.mostCaptured, captured);
      const std::size_t latency = now + static_cast<std::size_t>(queued) - consumedFrames;
      o.latencyLow = std::min(o.latencyLow, latency);
      o.latencyHigh = std::max(o.latencyHigh, latency);
      if (o.latencyFirst == 0) o.latencyFirst = latency;
      o.latencyLast = latency;
    }
    captured -= block;
    if (paced) {
      const std::size_t trim = pacer.trimAfterCallback(captured);
      if (trim > 0 && now > warmUp) ++o.trims;
      captured -= trim;
      consumedFrames += trim;
    }
    consumedFrames += block;
    queued += static_cast<long>(block);
    lastCall = now;
    unanswered = true;
    answeredAt = now + d.answer;
  }
  (void)capturedTotal;
  return o;
}

TEST(AlsaPacer, ASimulatedPluginPlaysEveryAnswerWithoutRunningDry) {
  struct Case {
    std::string name;
    Device device;
  };
  const std::vector<Case> cases = {
      {"5-ms fragments, a fine delay (the pulse plugin beside a low-latency client)", {110, 0, 1, 441}},
      {"20-ms fragments with 10 ms of jitter", {441, 220, 1, 441}},
      {"whole blocks, reported by quarter blocks", {1023, 0, 256, 441}},
      {"bursts of two blocks (the plugin alone, as RtAudio met it)", {2048, 0, 1, 441}},
      {"bursts of two blocks, a frame cycle that takes 30 ms", {2048, 0, 1, 661}},
      {"quarter blocks, reported by half blocks, 15 ms of jitter", {256, 330, 512, 441}},
      // A block of silence in the first second; what came late then stays as cushion.
      {"20-ms fragments up to 40 ms late", {441, 900, 1, 441}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = simulate(c.device, true, 20.0);
    const AlsaPacing p = pacingForBlock(1024);
    const double blocks = 19.0 * 22050 / 1024;  // after the first second
    EXPECT_NEAR(o.callbacks, blocks, 3.0);
    EXPECT_EQ(o.silentAnswers, 0);
    EXPECT_EQ(o.dryFrames, 0u);
    EXPECT_EQ(o.silenceBlocks, 0);
    EXPECT_EQ(o.drops, 0);
    EXPECT_LE(o.mostCaptured, p.block + p.backlog);
    // A steady delay: it moves by no more than a fragment and its lateness, the playback's
    // report and the client's look.
    EXPECT_LE(o.latencyHigh - o.latencyLow, c.device.fragment + c.device.jitter + c.device.granularity + 2 * 22)
        << o.latencyLow << " … " << o.latencyHigh;
  }
}

// The capture stops for 60 ms once and then delivers what it held: a block of silence,
// then the store holds most of a block more than before; within a window it is trimmed,
// and the delay is back to what it was before the stall.
TEST(AlsaPacer, AStallOnceCostsABlockAndTheDelayComesBack) {
  Device d{110, 0, 1, 441};
  d.stallAt = 5 * 22050;
  d.stallFor = 1323;
  const Outcome o = simulate(d, true, 20.0);
  EXPECT_EQ(o.silentAnswers, 0);
  EXPECT_EQ(o.dryFrames, 0u);
  EXPECT_LE(o.silenceBlocks, 1);
  EXPECT_EQ(o.trims, 1);
  EXPECT_GT(o.latencyHigh, o.latencyFirst + 512) << "the stall left a surplus";
  EXPECT_LE(o.latencyLast, o.latencyFirst + 128 + 110) << o.latencyFirst << " … " << o.latencyLast;
  EXPECT_GE(o.latencyLast + 110, o.latencyFirst);
}

TEST(AlsaPacer, ALoopThatCallsBackOnEveryCaptureFailsTheSameBursts) {
  const Outcome o = simulate({2048, 0, 1, 441}, false, 20.0);
  EXPECT_GT(o.silentAnswers, 100);  // the second callback of every pair
  const Outcome paced = simulate({2048, 0, 1, 441}, true, 20.0);
  EXPECT_EQ(paced.silentAnswers, 0);
}

}  // namespace

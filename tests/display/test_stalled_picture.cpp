// The picture over a stream that has stopped: no block, so no new frame, so the picture
// timer asks for nothing and the spin stands still; the keys still work at once (they reach
// the engine's parameters and their picture is the last frame drawn again, without waiting
// for anything), 'q' still quits, and the next block brings the pictures back. A counting
// canvas stands in for OpenGL.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "display/canvas.h"
#include "display/controls.h"
#include "display/graphics.h"
#include "display/picture_pacer.h"
#include "display/scene.h"
#include "display/shown_frame.h"
#include "display/waterfall.h"
#include "display/view_state.h"
#include "state/app_state.h"
#include "tests/display/null_canvas.h"
#include "tests/display/picture_rig.h"
#include "tests/support/capture_stderr.h"

namespace {

class CountingCanvas : public NullCanvas {
 public:
  int pictures = 0, depth = 0, lines = 0;
  void lineStrip(const float*, int, float) override { ++lines; }
  void pushMatrix() override { ++depth; }
  void popMatrix() override { --depth; }
  void finishPicture() override { ++pictures; }
};

int redisplays = 0;
std::vector<int> exits;
void countRedisplay() { ++redisplays; }
void noFullScreen() {}
void noReshape(int, int) {}
void recordExit(int status) { exits.push_back(status); }

TEST(StalledPicture, NoPictureIsAskedForWhileTheStreamIsSilentAndKeysAndQuitStillWork) {
  resetAppState();
  resetViewState();
  allocateWaterfall();
  windowActions = WindowActions{countRedisplay, noFullScreen, noReshape, noReshape, recordExit};
  PictureRig rig;
  rig.start();
  CountingCanvas canvas;
  setCanvas(&canvas);
  view.spinSpeed = 1.0f;
  std::vector<float> b(static_cast<std::size_t>(rig.blockSize()));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0.2f * float((i % 80) < 40 ? 1 : -1);

  // The picture timer of the live program, on a clock of the test's own.
  PicturePacer pacer;
  auto at = PicturePacer::Clock::now();
  auto tick = [&] {
    at += std::chrono::milliseconds(PicturePacer::kTimerMilliseconds);
    if (!pacer.due(frameFeed.published(), frameFeed.publishedGeneration(), at)) return false;
    onDisplay();
    return true;
  };
  auto ticksAskingForPictures = [&](int ticks) {
    int asked = 0;
    for (int i = 0; i < ticks; ++i) asked += tick();
    return asked;
  };

  rig.block(b.data());
  EXPECT_EQ(ticksAskingForPictures(10), 1);
  EXPECT_EQ(canvas.pictures, 1);
  EXPECT_EQ(view.spinAngle, 1.0f);

  // The stream stops: a second of timer ticks asks for nothing, and nothing is printed here
  // (the stream's supervisor reports the stall).
  CaptureStderr err;
  const int linesBefore = canvas.lines;
  EXPECT_EQ(ticksAskingForPictures(250), 0);
  EXPECT_EQ(canvas.pictures, 1);
  EXPECT_EQ(canvas.lines, linesBefore);
  EXPECT_EQ(view.spinAngle, 1.0f);
  EXPECT_EQ(err.text(), "");

  // A key meanwhile: its setting reaches the engine at once, and its picture is the last
  // frame drawn again (no turn, no new waterfall row), without waiting for a block.
  const unsigned index = view.waterfallIndex;
  pressKey('p');
  EXPECT_EQ(app.lpcOrder, 31);
  EXPECT_EQ(rig.engine().parameters().load().order, 31);
  EXPECT_EQ(redisplays, 1);
  onDisplay();
  EXPECT_EQ(canvas.pictures, 2);
  EXPECT_EQ(canvas.depth, 0);
  EXPECT_EQ(view.spinAngle, 1.0f);
  EXPECT_EQ(view.waterfallIndex, index);
  EXPECT_EQ(ticksAskingForPictures(50), 0);

  // 'q' still quits, with status 0.
  pressKey('q');
  EXPECT_EQ(exits, std::vector<int>{0});

  // The stream is back: the next tick asks for the new frame, analysed at the key's order.
  rig.block(b.data());
  EXPECT_EQ(ticksAskingForPictures(10), 1);
  EXPECT_EQ(canvas.pictures, 3);
  EXPECT_EQ(canvas.depth, 0);
  EXPECT_EQ(view.spinAngle, 2.0f);
  EXPECT_EQ(shownFrame.frame.order, 31);
  setCanvas(nullptr);
  rig.stop();
}

}  // namespace

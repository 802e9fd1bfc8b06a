// The display callback over a stream that has stopped: no picture is finished, the spin
// does not advance, the matrix stack is left as found, and the next block brings the
// pictures back. A counting canvas stands in for OpenGL.
#include <gtest/gtest.h>

#include <vector>

#include "state/app_state.h"
#include "audio/block_exchange.h"
#include "cycle/frame_cycle.h"
#include "cycle/offline_stream.h"
#include "display/canvas.h"
#include "display/graphics.h"
#include "display/waterfall.h"
#include "display/scene.h"
#include "dsp/lpc.h"
#include "tests/support/capture_stderr.h"
#include "tests/display/null_canvas.h"

namespace {

class CountingCanvas : public NullCanvas {
 public:
  int pictures = 0, depth = 0, lines = 0;
  void lineStrip(const float*, int, float) override { ++lines; }
  void pushMatrix() override { ++depth; }
  void popMatrix() override { --depth; }
  void finishPicture() override { ++pictures; }
};

void deliver() {
  std::vector<float> b(adoptedBlockSize());
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0.2f * float((i % 80) < 40 ? 1 : -1);
  audioCallback(b.data(), static_cast<unsigned>(b.size()), nullptr);
}

TEST(StalledPicture, NoPictureWhileTheStreamIsSilentAndPicturesAgainAfter) {
  delete app.lpc;
  resetAppState();
  resetBlockExchange();
  ASSERT_TRUE(initFrameCycle(requestedBlockSize()));
  frameCycleStreamSettled();  // a stream that has run for a while
  allocateWaterfall();
  CountingCanvas canvas;
  setCanvas(&canvas);
  app.spinSpeed = 1.0f;

  deliver();
  onDisplay();
  EXPECT_EQ(canvas.pictures, 1);
  EXPECT_EQ(app.spinAngle, 1.0f);

  CaptureStderr err;
  const int linesBefore = canvas.lines;
  onDisplay();  // nothing delivered: gives up after kBlockWaitLimit
  onDisplay();
  EXPECT_EQ(canvas.pictures, 1);
  EXPECT_EQ(canvas.depth, 0);
  EXPECT_EQ(canvas.lines, linesBefore);
  EXPECT_EQ(app.spinAngle, 1.0f);
  EXPECT_EQ(err.text(), "vokari: the audio stream stopped; waiting for it to come back\n");

  deliver();
  onDisplay();
  EXPECT_EQ(canvas.pictures, 2);
  EXPECT_EQ(canvas.depth, 0);
  EXPECT_EQ(app.spinAngle, 2.0f);
  setCanvas(nullptr);
}

}  // namespace

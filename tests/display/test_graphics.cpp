// The camera's place and the guarded aspect ratio, and the waterfall's storage.
#include <gtest/gtest.h>

#include <cmath>

#include "display/view_state.h"
#include "state/app_state.h"
#include "display/graphics.h"
#include "display/waterfall.h"

namespace {

TEST(Camera, StartsOnTheZAxisLookingAtTheOrigin) {
  const CameraPose p = cameraPose(0.0f);
  EXPECT_DOUBLE_EQ(p.eye[0], 0.0);
  EXPECT_DOUBLE_EQ(p.eye[1], 0.0);
  EXPECT_DOUBLE_EQ(p.eye[2], 3.5);
  EXPECT_DOUBLE_EQ(p.up[1], 1.0);
}

TEST(Camera, MovesOnACircleAndFlipsUpPastAQuarterTurn) {
  // The angle is in radians, and upY is the sign the up vector must have there.
  struct Case {
    float angle;
    double upY;
  };
  // A quarter turn is about 1.5708, so 1.57 and 1.58 straddle the flip; 4.8 lies past three
  // quarters (about 4.712), where up is positive again.
  for (const Case c : {Case{0.3f, 1}, Case{-0.7f, 1}, Case{1.57f, 1}, Case{1.58f, -1},
                       Case{-1.58f, -1}, Case{3.1f, -1}, Case{4.8f, 1}}) {
    SCOPED_TRACE(c.angle);
    const CameraPose p = cameraPose(c.angle);
    EXPECT_NEAR(std::hypot(p.eye[1], p.eye[2]), 3.5, 1e-9);
    EXPECT_EQ(p.eye[0], 0.0);
    // Widened before the sine: a float result would be rounded too coarsely for the 1e-9
    // tolerance.
    EXPECT_NEAR(p.eye[1], 3.5 * std::sin(double(c.angle)), 1e-9);
    EXPECT_EQ(p.up[0], 0.0);
    EXPECT_EQ(p.up[1], c.upY);
    EXPECT_EQ(p.up[2], 0.0);
  }
  // Just past a quarter turn: high up, slightly behind.
  const CameraPose p = cameraPose(1.58f);
  EXPECT_NEAR(p.eye[1], 3.5, 0.001);
  // 3.5 * cos(1.58) is about -0.032, hence the narrow range below zero.
  EXPECT_LT(p.eye[2], 0.0);
  EXPECT_GT(p.eye[2], -0.1);
}

TEST(Camera, AspectRatioStaysFiniteForAnEmptyWindow) {
  EXPECT_DOUBLE_EQ(perspectiveAspect(800, 600), 800.0 / 600.0);
  EXPECT_DOUBLE_EQ(perspectiveAspect(1, 3), 1.0 / 3.0);
  // A zero side counts as 1, so neither a division by zero nor an aspect of 0 reaches the
  // projection.
  EXPECT_DOUBLE_EQ(perspectiveAspect(800, 0), 800.0);
  EXPECT_DOUBLE_EQ(perspectiveAspect(0, 600), 1.0 / 600.0);
  EXPECT_DOUBLE_EQ(perspectiveAspect(0, 0), 1.0);
}

TEST(Waterfall, RowsHoldTheLargestFrameAndStartEmpty) {
  allocateWaterfall();
  ASSERT_NE(waterfallRows, nullptr);
  ASSERT_NE(waterfallValid, nullptr);
  // Kept to show that the second call does not move the rows.
  float** rows = waterfallRows;
  for (unsigned r = 0; r < view.waterfallDepth; ++r) {
    EXPECT_FALSE(waterfallValid[r]);
    for (int i = 0; i < 2 * kMaxFrameSize; ++i) ASSERT_EQ(waterfallRows[r][i], 0.0f);
    waterfallRows[r][2 * kMaxFrameSize - 1] = 7.0f;  // the last float of each row is ours
    // Dirties the flag so that the second call has something to clear.
    waterfallValid[r] = true;
  }
  // A second call keeps the storage and empties it again.
  allocateWaterfall();
  EXPECT_EQ(waterfallRows, rows);
  for (unsigned r = 0; r < view.waterfallDepth; ++r) {
    EXPECT_FALSE(waterfallValid[r]);
    EXPECT_EQ(waterfallRows[r][2 * kMaxFrameSize - 1], 0.0f);
  }
}

}  // namespace

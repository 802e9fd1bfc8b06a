// Strip thinning against a plain per-column census of the full strip: every pixel column
// keeps its lowest and highest point, the ends stay, the order stays, and sparse strips
// are left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "display/strip_thinning.h"

namespace {

// A simple orthographic view: x in [-2, 2] and y in [-1.5, 1.5] fill a width x height
// viewport (w = 1 everywhere).
StripView orthoView(double width, double height) {
  StripView v{};
  v.clip[0] = 0.5;       // x / 2
  v.clip[5] = 1 / 1.5;   // y / 1.5
  v.clip[10] = 1;
  v.clip[15] = 1;
  v.viewportWidth = width;
  v.viewportHeight = height;
  return v;
}

double columnOf(const StripView& v, float x) { return std::floor((x * v.clip[0] + 1) * 0.5 * v.viewportWidth); }

struct Range {
  float low, high;
};

std::map<double, Range> census(const StripView& v, const std::vector<float>& xy) {
  std::map<double, Range> m;
  for (std::size_t i = 0; i < xy.size() / 2; ++i) {
    const double c = columnOf(v, xy[2 * i]);
    auto it = m.find(c);
    if (it == m.end()) m[c] = {xy[2 * i + 1], xy[2 * i + 1]};
    else it->second = {std::fmin(it->second.low, xy[2 * i + 1]), std::fmax(it->second.high, xy[2 * i + 1])};
  }
  return m;
}

std::vector<float> noisyRow(int count, float x0, float x1, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> d(-1.4f, 1.4f);
  std::vector<float> xy(2 * count);
  for (int i = 0; i < count; ++i) {
    xy[2 * i] = x0 + (x1 - x0) * i / (count - 1);
    xy[2 * i + 1] = d(g);
  }
  return xy;
}

TEST(StripThinning, KeepsEveryColumnsLowestAndHighestAndTheEnds) {
  struct Case { int count; double width; };
  for (const Case c : {Case{1024, 300}, Case{1024, 745}, Case{2048, 800}, Case{4000, 120}}) {
    const StripView v = orthoView(c.width, 600);
    const std::vector<float> xy = noisyRow(c.count, -1.8f, 1.8f, c.count + unsigned(c.width));
    std::vector<float> out(2 * c.count, 99.0f);
    const int n = thinStrip(xy.data(), c.count, 0.0f, v, out.data());
    out.resize(2 * n);
    ASSERT_GE(n, 2);
    EXPECT_EQ(out[0], xy[0]);
    EXPECT_EQ(out[1], xy[1]);
    EXPECT_EQ(out[2 * n - 2], xy[2 * c.count - 2]);
    EXPECT_EQ(out[2 * n - 1], xy[2 * c.count - 1]);
    for (int i = 1; i < n; ++i) EXPECT_LT(out[2 * i - 2], out[2 * i]) << "order, point " << i;
    const auto full = census(v, xy), thin = census(v, out);
    ASSERT_EQ(full.size(), thin.size()) << c.count << " on " << c.width;
    for (const auto& [column, range] : full) {
      EXPECT_EQ(thin.at(column).low, range.low) << column;
      EXPECT_EQ(thin.at(column).high, range.high) << column;
    }
    // At most two points a column, plus the two ends.
    EXPECT_LE(n, 2 * static_cast<int>(full.size()) + 2);
    if (c.count > 3 * c.width) {
      EXPECT_LT(n, c.count * 3 / 4) << c.count << " on " << c.width;
    }
  }
}

TEST(StripThinning, LeavesAStripAloneWherePointsArePixelsApart) {
  const StripView v = orthoView(1600, 600);
  const std::vector<float> xy = noisyRow(512, -1.8f, 1.8f, 5);  // about 2.8 pixels apart
  std::vector<float> out(xy.size());
  ASSERT_EQ(thinStrip(xy.data(), 512, 0.0f, v, out.data()), 512);
  EXPECT_EQ(out, xy);
}

TEST(StripThinning, CopiesWholeBehindTheEyeOrOnNonFiniteNumbers) {
  StripView v = orthoView(100, 100);
  std::vector<float> xy = noisyRow(1000, -1.8f, 1.8f, 9);
  std::vector<float> out(xy.size());
  StripView behind = v;
  behind.clip[15] = -1;  // w < 0 everywhere
  EXPECT_EQ(thinStrip(xy.data(), 1000, 0.0f, behind, out.data()), 1000);
  EXPECT_EQ(out, xy);
  xy[501] = NAN;
  std::fill(out.begin(), out.end(), 0.0f);
  EXPECT_EQ(thinStrip(xy.data(), 1000, 0.0f, v, out.data()), 1000);
  EXPECT_EQ(std::memcmp(out.data(), xy.data(), xy.size() * sizeof(float)), 0);
  EXPECT_LT(thinStrip(noisyRow(1000, -1.8f, 1.8f, 9).data(), 1000, 0.0f, v, out.data()), 300);
}

TEST(StripThinning, ShortStripsAreCopied) {
  const StripView v = orthoView(10, 10);
  const float xy[4] = {0.0f, 1.0f, 0.001f, -1.0f};
  float out[4] = {};
  EXPECT_EQ(thinStrip(xy, 2, 0.0f, v, out), 2);
  EXPECT_EQ(out[3], -1.0f);
  EXPECT_EQ(thinStrip(xy, 0, 0.0f, v, out), 0);
}

TEST(StripThinning, IndicesNameExactlyThePointsKept) {
  // Dense and sparse rows, a strip behind the eye, one with a NaN, short ones.
  struct Case { int count; double width; bool behind; int nanAt; };
  for (const Case c : {Case{1024, 300, false, -1}, Case{2048, 800, false, -1}, Case{300, 1000, false, -1},
                       Case{1000, 100, true, -1}, Case{1000, 100, false, 400}, Case{2, 10, false, -1},
                       Case{1, 10, false, -1}, Case{3, 1, false, -1}}) {
    SCOPED_TRACE(c.count);
    StripView v = orthoView(c.width, 200);
    if (c.behind) v.clip[15] = -1;
    std::vector<float> xy = noisyRow(c.count, -1.8f, 1.8f, unsigned(c.count));
    if (c.nanAt >= 0) xy[2 * c.nanAt + 1] = NAN;
    std::vector<float> points(xy.size());
    std::vector<unsigned> indices(static_cast<std::size_t>(c.count), 12345u);
    const int n = thinStrip(xy.data(), c.count, 0.0f, v, points.data());
    ASSERT_EQ(thinStripIndices(xy.data(), c.count, 0.0f, v, indices.data()), n);
    for (int k = 0; k < n; ++k) {
      ASSERT_LT(indices[k], unsigned(c.count));
      if (k > 0) {
        ASSERT_GT(indices[k], indices[k - 1]);
      }
      EXPECT_EQ(std::memcmp(&points[2 * k], &xy[2 * indices[k]], 2 * sizeof(float)), 0) << k;
    }
  }
}

}  // namespace

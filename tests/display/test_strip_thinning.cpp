// Strip thinning against a plain per-column census of the full strip: every pixel column
// keeps its lowest and highest point, the ends stay, the order stays, and sparse strips
// are left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>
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

// Where a strip lands in window pixels, as the merge sees it (the views here have w = 1 or
// a mild perspective).
struct WindowPoint {
  double x, y;
};
WindowPoint toWindow(const StripView& v, float x, float y) {
  const double* m = v.clip;
  const double w = m[3] * x + m[7] * y + m[15];
  return {((m[0] * x + m[4] * y + m[12]) / w + 1) * 0.5 * v.viewportWidth,
          ((m[1] * x + m[5] * y + m[13]) / w + 1) * 0.5 * v.viewportHeight};
}

// The pixels a 1-pixel line strip lights, sampled as a rasteriser of x-major lines does:
// at every column centre each segment crosses, the pixel row its line is in there.
std::set<std::pair<long, long>> columnPixels(const StripView& v, const std::vector<float>& xy) {
  std::set<std::pair<long, long>> lit;
  for (std::size_t i = 0; i + 1 < xy.size() / 2; ++i) {
    const WindowPoint a = toWindow(v, xy[2 * i], xy[2 * i + 1]);
    const WindowPoint b = toWindow(v, xy[2 * i + 2], xy[2 * i + 3]);
    if (a.x == b.x) continue;
    const double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
    for (double c = std::ceil(lo - 0.5); c + 0.5 < hi; ++c) {
      const double t = (c + 0.5 - a.x) / (b.x - a.x);
      lit.insert({long(c), long(std::floor(a.y + t * (b.y - a.y)))});
    }
  }
  return lit;
}

// A strip with flat stretches (slow drifts well inside a pixel row), jumps, stretches
// that turn back within a row, and noise, `count` points across the view.
std::vector<float> mixedStrip(int count, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> xy(2 * std::size_t(count));
  for (int i = 0; i < count; ++i) {
    float x = -1.8f + 3.6f * float(i) / float(count - 1);
    float y;
    const int part = (i / 97) % 4;
    if (part == 0) y = -1.0f + 0.00004f * float(i % 97);             // a slow drift
    else if (part == 1) y = 0.6f * noise(g);                          // noise
    else if (part == 2) y = 0.3123f + ((i / 5) % 2 ? 0.0001f : 0.0f);  // flat with steps of 1e-4
    else {
      y = 1.0123f;
      if (i % 97 > 48) x = -1.8f + 3.6f * float(i - 2 * (i % 97 - 48)) / float(count - 1);  // back
    }
    xy[2 * i] = x;
    xy[2 * i + 1] = y;
  }
  return xy;
}

TEST(StripRowMerge, LightsTheSamePixelsWithFewerPoints) {
  StripView perspective = orthoView(800, 600);
  perspective.clip[7] = 0.05;  // w = 1 + 0.05 y: rows nearer the top shrink
  struct Case { int count; double width; const StripView* view; };
  const StripView ortho = orthoView(800, 600), narrow = orthoView(200, 150);
  for (const Case c : {Case{1024, 800, &ortho}, Case{2048, 800, &ortho}, Case{1000, 200, &narrow},
                       Case{777, 800, &perspective}}) {
    SCOPED_TRACE(c.count);
    const std::vector<float> xy = mixedStrip(c.count, unsigned(c.count));
    std::vector<float> merged = xy;
    const int n = mergeRowRuns(merged.data(), c.count, 0.0f, *c.view);
    ASSERT_GE(n, 2);
    merged.resize(2 * std::size_t(n));
    EXPECT_LT(n, c.count * 3 / 4);  // the flat stretches went
    EXPECT_EQ(columnPixels(*c.view, merged), columnPixels(*c.view, xy));
    // A subsequence of the strip, its ends kept.
    std::size_t j = 0;
    for (int k = 0; k < n; ++k) {
      while (j < xy.size() / 2 && (xy[2 * j] != merged[2 * k] || xy[2 * j + 1] != merged[2 * k + 1])) ++j;
      ASSERT_LT(j, xy.size() / 2) << "point " << k << " is not the strip's, or out of order";
      ++j;
    }
    EXPECT_EQ(merged[0], xy[0]);
    EXPECT_EQ(merged[1], xy[1]);
    EXPECT_EQ(merged[2 * n - 2], xy[xy.size() - 2]);
    EXPECT_EQ(merged[2 * n - 1], xy[xy.size() - 1]);
    // No merged segment spans more columns than a run may, unless the strip's own did.
    double longest = 0;
    for (std::size_t i = 0; i + 1 < xy.size() / 2; ++i)
      longest = std::max(longest, std::fabs(toWindow(*c.view, xy[2 * i + 2], 0).x - toWindow(*c.view, xy[2 * i], 0).x));
    for (int k = 0; k + 1 < n; ++k)
      EXPECT_LE(std::fabs(toWindow(*c.view, merged[2 * k + 2], 0).x - toWindow(*c.view, merged[2 * k], 0).x),
                std::max(longest, kMaxRunColumns) + 1e-9);
    // The indices form keeps the same points.
    std::vector<unsigned> indices(static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i) indices[i] = unsigned(i);
    ASSERT_EQ(mergeRowRunsIndices(xy.data(), indices.data(), c.count, 0.0f, *c.view), n);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(xy[2 * indices[k]], merged[2 * k]);
      EXPECT_EQ(xy[2 * indices[k] + 1], merged[2 * k + 1]);
    }
  }
}

TEST(StripRowMerge, AFlatLineBecomesARunPerSpan) {
  const StripView v = orthoView(800, 600);
  // 1000 points over 720 columns, all at one height well inside a pixel row.
  std::vector<float> xy(2000);
  for (int i = 0; i < 1000; ++i) xy[2 * i] = -1.8f + 3.6f * float(i) / 999.0f, xy[2 * i + 1] = 0.001f;
  const int n = mergeRowRuns(xy.data(), 1000, 0.0f, v);
  EXPECT_GE(n, int(720 / kMaxRunColumns));
  EXPECT_LE(n, int(720 / kMaxRunColumns) + 3);
}

TEST(StripRowMerge, PointsOnARowsEdgeOrOffTheViewStay) {
  const StripView v = orthoView(100, 100);  // y: 100 / 3 pixels a unit
  // Heights on a pixel row's edge (within kRowMargin of it) never join a run.
  std::vector<float> edge(200);
  for (int i = 0; i < 100; ++i) edge[2 * i] = -1.8f + 3.6f * float(i) / 99.0f, edge[2 * i + 1] = 0.0f;  // y = 50 px exactly
  EXPECT_EQ(mergeRowRuns(edge.data(), 100, 0.0f, v), 100);
  // A point behind the eye or not finite ends the run and stays; the rest still merge.
  std::vector<float> xy(2 * 40);
  for (int i = 0; i < 40; ++i) xy[2 * i] = -1.8f + 0.02f * float(i), xy[2 * i + 1] = 0.005f;
  xy[2 * 20 + 1] = NAN;
  const float nanX = xy[2 * 20];
  const int n = mergeRowRuns(xy.data(), 40, 0.0f, v);
  EXPECT_LT(n, 10);
  bool kept = false;
  for (int k = 0; k < n; ++k) kept |= xy[2 * k] == nanX && std::isnan(xy[2 * k + 1]);
  EXPECT_TRUE(kept);
  StripView behind = v;
  behind.clip[15] = -1;
  std::vector<float> far(2 * 40);
  for (int i = 0; i < 40; ++i) far[2 * i] = -1.8f + 0.02f * float(i), far[2 * i + 1] = 0.005f;
  EXPECT_EQ(mergeRowRuns(far.data(), 40, 0.0f, behind), 40);
  // Short strips stay as they are.
  float two[4] = {0.0f, 0.005f, 0.01f, 0.005f};
  EXPECT_EQ(mergeRowRuns(two, 2, 0.0f, v), 2);
  EXPECT_EQ(mergeRowRuns(two, 0, 0.0f, v), 0);
}

}  // namespace

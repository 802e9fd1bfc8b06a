#include "display/strip_thinning.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

struct Screen {
  double column;  // window x, in pixels, before flooring
  double y;       // window y, in pixels
  bool ok;
};

Screen project(const StripView& v, double x, double y, double z) {
  const double* m = v.clip;
  const double cx = m[0] * x + m[4] * y + m[8] * z + m[12];
  const double cy = m[1] * x + m[5] * y + m[9] * z + m[13];
  const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
  if (!(w > 0.0)) return {0.0, 0.0, false};
  const double sx = (cx / w + 1.0) * 0.5 * v.viewportWidth;
  const double sy = (cy / w + 1.0) * 0.5 * v.viewportHeight;
  return {sx, sy, std::isfinite(sx) && std::isfinite(sy)};
}

// The thinning itself: keep(k, i) says the k-th point kept is point i (k rising, i rising);
// keepAll() keeps the strip whole and returns count. Returns the number kept.
template <typename Keep, typename KeepAll>
int thin(const float* xy, int count, float z, const StripView& view, Keep keep, KeepAll keepAll) {
  if (count < 3) return keepAll();
  int kept = 0;
  auto keepOne = [&](int i) {
    keep(kept, i);
    ++kept;
  };
  // One run: the points [first, i) that share a pixel column.
  int first = 0, low = 0, high = 0;
  double column = 0.0, lowY = 0.0, highY = 0.0;
  auto flush = [&](int end) {
    // The strip's own first and last points stay; the run's lowest and highest between.
    const bool startsStrip = first == 0, endsStrip = end == count;
    int a = low < high ? low : high, b = low < high ? high : low;
    if (startsStrip && a != 0) keepOne(0);
    keepOne(a);
    if (b != a) keepOne(b);
    if (endsStrip && b != count - 1) keepOne(count - 1);
  };
  for (int i = 0; i < count; ++i) {
    const Screen s = project(view, xy[2 * i], xy[2 * i + 1], z);
    if (!s.ok) return keepAll();
    const double c = std::floor(s.column);
    if (i == 0 || c != column) {
      if (i > 0) {
        flush(i);
      }
      first = low = high = i;
      column = c;
      lowY = highY = s.y;
      continue;
    }
    if (s.y < lowY) lowY = s.y, low = i;
    if (s.y > highY) highY = s.y, high = i;
  }
  flush(count);
  return kept;
}

}  // namespace

int thinStrip(const float* xy, int count, float z, const StripView& view, float* out) {
  return thin(
      xy, count, z, view,
      [&](int k, int i) {
        out[2 * k] = xy[2 * i];
        out[2 * k + 1] = xy[2 * i + 1];
      },
      [&] {
        if (count > 0) std::memcpy(out, xy, sizeof(float) * 2 * static_cast<unsigned>(count));
        return count < 0 ? 0 : count;
      });
}

int thinStripIndices(const float* xy, int count, float z, const StripView& view, unsigned* out) {
  return thin(
      xy, count, z, view, [&](int k, int i) { out[k] = static_cast<unsigned>(i); },
      [&] {
        for (int i = 0; i < count; ++i) out[i] = static_cast<unsigned>(i);
        return count < 0 ? 0 : count;
      });
}

namespace {

// The merge itself over points point(k), k = 0 ... count - 1; move(to, from) copies
// point `from` to place `to` (to <= from). Returns the number kept.
template <typename Point, typename Move>
int merge(int count, float z, const StripView& view, Point point, Move move) {
  if (count < 3) return count < 0 ? 0 : count;
  int written = 0;
  int runLength = 0;  // points of the current run among those written (0: no run open)
  double runRow = 0.0, runDirection = 0.0, lastColumn = 0.0, firstColumn = 0.0;
  for (int k = 0; k < count; ++k) {
    const auto [x, y] = point(k);
    const Screen s = project(view, x, y, z);
    const double row = std::floor(s.y);
    const double within = s.y - row;
    const bool inRow = s.ok && within >= kRowMargin && within <= 1.0 - kRowMargin;
    if (inRow && runLength > 0 && row == runRow) {
      const double step = s.column - lastColumn;
      const double direction = step > 0.0 ? 1.0 : (step < 0.0 ? -1.0 : 0.0);
      if (direction != 0.0 && (runLength == 1 || direction == runDirection)) {
        if (runLength >= 2 && std::fabs(s.column - firstColumn) <= kMaxRunColumns) {
          move(written - 1, k);  // the run's last point so far lies between: it goes
        } else {
          // A run at its longest ends at its last point, where the next one starts.
          if (runLength >= 2) firstColumn = lastColumn;
          move(written++, k);
          runLength = 2;
          runDirection = direction;
        }
        lastColumn = s.column;
        continue;
      }
    }
    move(written++, k);
    runLength = inRow ? 1 : 0;
    runRow = row;
    runDirection = 0.0;
    lastColumn = firstColumn = s.column;
  }
  return written;
}

}  // namespace

int mergeRowRuns(float* xy, int count, float z, const StripView& view) {
  return merge(
      count, z, view, [&](int k) { return std::pair<double, double>(xy[2 * k], xy[2 * k + 1]); },
      [&](int to, int from) {
        xy[2 * to] = xy[2 * from];
        xy[2 * to + 1] = xy[2 * from + 1];
      });
}

int mergeRowRunsIndices(const float* xy, unsigned* indices, int count, float z, const StripView& view) {
  return merge(
      count, z, view,
      [&](int k) { return std::pair<double, double>(xy[2 * indices[k]], xy[2 * indices[k] + 1]); },
      [&](int to, int from) { indices[to] = indices[from]; });
}

#include "display/strip_thinning.h"

#include <cmath>
#include <cstring>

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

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

}  // namespace

int thinStrip(const float* xy, int count, float z, const StripView& view, float* out) {
  auto copyAll = [&] {
    if (count > 0) std::memcpy(out, xy, sizeof(float) * 2 * static_cast<unsigned>(count));
    return count < 0 ? 0 : count;
  };
  if (count < 3) return copyAll();
  int kept = 0;
  auto keep = [&](int i) {
    out[2 * kept] = xy[2 * i];
    out[2 * kept + 1] = xy[2 * i + 1];
    ++kept;
  };
  // One run: the points [first, i) that share a pixel column.
  int first = 0, low = 0, high = 0;
  double column = 0.0, lowY = 0.0, highY = 0.0;
  auto flush = [&](int end) {
    // The strip's own first and last points stay; the run's lowest and highest between.
    const bool startsStrip = first == 0, endsStrip = end == count;
    int a = low < high ? low : high, b = low < high ? high : low;
    if (startsStrip && a != 0) keep(0);
    keep(a);
    if (b != a) keep(b);
    if (endsStrip && b != count - 1) keep(count - 1);
  };
  for (int i = 0; i < count; ++i) {
    const Screen s = project(view, xy[2 * i], xy[2 * i + 1], z);
    if (!s.ok) return copyAll();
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

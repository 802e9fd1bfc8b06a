// Fewer points for a line strip that crowds several points into one pixel column: within
// each column only the lowest and the highest point (in the order they come) are kept,
// and the strip's first and last points always. The thinned strip covers, column by
// column, the same heights as the full one, so on screen it looks the same; where the
// points are further apart than a pixel nothing changes. Plain arithmetic, no GL.
#pragma once

// Where the strip lands: `clip` is the column-major 4x4 product projection * model-view
// (as GL keeps them), `viewportWidth` / `viewportHeight` the viewport in pixels.
struct StripView {
  double clip[16];
  double viewportWidth;
  double viewportHeight;
};

// Thins the strip of `count` points (x, y pairs in `xy`, all in the plane z) into `out`
// (room for 2 * count floats; may not alias `xy`) and returns the number of points kept
// (count itself when count < 3). When a point lies behind the eye (w <= 0) or a number is
// not finite, the strip is copied whole. Allocates nothing; any thread.
int thinStrip(const float* xy, int count, float z, const StripView& view, float* out);

// The same thinning as thinStrip, as the indices (0 ... count - 1, rising) of the points
// kept, into `out` (room for count indices): for a strip whose points are already held
// elsewhere (a buffer object). Returns the number kept; thinStrip keeps exactly the
// points these indices name. Allocates nothing; any thread.
int thinStripIndices(const float* xy, int count, float z, const StripView& view, unsigned* out);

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

// The second step, on a strip already thinned (or any strip): a run of consecutive points
// that all lie inside one pixel row of the window (clear of its edges by kRowMargin
// pixels) and go one way across the columns is drawn on the same pixels by the one
// segment that joins its ends: at every column the strip crosses, the line is in that
// pixel row either way. The run's points between its ends go. A run spans at most
// kMaxRunColumns columns: a lit line's colour is interpolated between its points, and over
// so short a span the longer segment's colour stays within a level of the strip's. Works
// in place on the `count` points of `xy` and returns the number kept; the first and last
// points always stay, the order stays. A point behind the eye or not finite ends any run
// (and stays). Allocates nothing; any thread.
constexpr double kRowMargin = 1.0 / 32.0;
constexpr double kMaxRunColumns = 16.0;
int mergeRowRuns(float* xy, int count, float z, const StripView& view);

// The same for a strip whose points stay where they are: `indices` (count of them) name
// the points of `xy` that make the strip; the indices of the points kept are moved to its
// front, in order. Returns their number.
int mergeRowRunsIndices(const float* xy, unsigned* indices, int count, float z, const StripView& view);

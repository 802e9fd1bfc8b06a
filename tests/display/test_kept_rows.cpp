// The waterfall's rows kept between pictures: the ring's slots and offsets against a plain
// reference, which GL has buffer objects, and the scene's stamps: a canvas that keeps each
// row's points until the row's stamp changes draws, in every picture, exactly the rows the
// scene holds, through live pictures, frames drawn again, freezing, scrubbing, the waterfall
// off and on and a change of scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "display/controls.h"
#include "display/freeze.h"
#include "display/readouts.h"
#include "display/row_ring.h"
#include "display/view_state.h"
#include "display/scene.h"
#include "display/waterfall.h"
#include "state/app_state.h"
#include "tests/display/picture_rig.h"
#include "tests/display/recording_canvas.h"
#include "tests/support/speech.h"

namespace {

TEST(RowRing, SlotsOffsetsAndUploadsFollowAPlainReference) {
  struct Case { unsigned slots; int capacity; };
  for (const Case c : {Case{32, 2048}, Case{1, 1}, Case{7, 1000}, Case{0, 16}}) {
    SCOPED_TRACE(c.slots);
    RowRing ring;
    ring.configure(c.slots, c.capacity);
    ASSERT_EQ(ring.slots(), c.slots);
    EXPECT_EQ(ring.bufferBytes(), std::size_t(c.slots) * c.capacity * 8u);
    for (unsigned s = 0; s < c.slots; ++s) {
      EXPECT_EQ(ring.offsetBytes(s), std::size_t(s) * c.capacity * 8u);
      // Each slot lies wholly inside the buffer, right after the one before.
      EXPECT_LE(ring.offsetBytes(s) + std::size_t(c.capacity) * 8u, ring.bufferBytes());
    }
    // A random run of writes (new stamps), draws and a forget against a map of what each
    // slot holds.
    std::map<unsigned, std::pair<std::uint64_t, int>> held;
    std::mt19937 g(c.slots * 31 + 5);
    std::uint64_t stamp = 0;
    std::vector<std::uint64_t> rowStamp(c.slots + 2, 0);
    std::vector<int> rowCount(c.slots + 2, 1);
    int uploads = 0, draws = 0;
    for (int step = 0; step < 4000; ++step) {
      const unsigned slot = g() % (c.slots + 2);  // two slots beyond the ring as well
      const unsigned what = g() % 10;
      if (what == 0) rowStamp[slot] = ++stamp;                       // the row is written
      else if (what == 1) rowCount[slot] = 1 + int(g() % 2048);      // another frame size
      else if (what == 2 && step % 97 == 0) { ring.forget(); held.clear(); }
      // A draw of the slot's row.
      const auto it = held.find(slot);
      const bool expected = slot >= c.slots || it == held.end() ||
                            it->second != std::pair{rowStamp[slot], rowCount[slot]};
      ASSERT_EQ(ring.needsUpload(slot, rowStamp[slot], rowCount[slot]), expected) << step;
      ++draws;
      if (expected) {
        ring.uploaded(slot, rowStamp[slot], rowCount[slot]);
        if (slot < c.slots) held[slot] = {rowStamp[slot], rowCount[slot]}, ++uploads;
      }
      // Right after an upload (or none needed) the slot holds the row.
      if (slot < c.slots) EXPECT_FALSE(ring.needsUpload(slot, rowStamp[slot], rowCount[slot]));
      else EXPECT_TRUE(ring.needsUpload(slot, rowStamp[slot], rowCount[slot]));
    }
    if (c.slots > 0) {
      EXPECT_LT(uploads, draws / 2);  // most draws found their row in place
    }
  }
}

TEST(RowRing, WhichGlHasBufferObjects) {
  struct Case { const char* version; const char* extensions; BufferObjects expected; };
  const Case cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", "GL_ARB_multisample", BufferObjects::Core},
      {"1.5", nullptr, BufferObjects::Core},
      {"1.5.0 NVIDIA", "", BufferObjects::Core},
      {"2.1 Mesa 7.0", nullptr, BufferObjects::Core},
      {"10.0", nullptr, BufferObjects::Core},
      {"1.4", "GL_EXT_abgr GL_ARB_vertex_buffer_object GL_ARB_texture_cube_map", BufferObjects::Arb},
      {"1.4 Mesa 6.5", "GL_ARB_vertex_buffer_object", BufferObjects::Arb},
      {"1.3", "GL_ARB_vertex_buffer_object_rgb32 GL_XARB_vertex_buffer_object", BufferObjects::None},
      {"1.4", "GL_ARB_vertex_buffer", BufferObjects::None},
      {"1.2", nullptr, BufferObjects::None},
      {nullptr, nullptr, BufferObjects::None},
      {"", "", BufferObjects::None},
      {"OpenGL ES 3.2 Mesa", "", BufferObjects::None},
      {"1", "", BufferObjects::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bufferObjectSupport(c.version, c.extensions), c.expected)
        << (c.version ? c.version : "(null)") << " / " << (c.extensions ? c.extensions : "(null)");
}

void noRedisplay() {}
void noFullScreen() {}
void noReshape(int, int) {}
void noExit(int) {}

// Keeps each slot's points as a buffer object would: taken only when the slot's stamp or
// count is new. Counts every kept row drawn whose kept points differ from the scene's row.
class KeepingCanvas final : public RecordingCanvas {
 public:
  struct Slot {
    std::uint64_t stamp = ~std::uint64_t{0};
    int count = -1;
    std::vector<float> points;
  };
  std::map<unsigned, Slot> slots;
  int rowsDrawn = 0, stale = 0, uploads = 0;

  void keptStrip(unsigned slot, std::uint64_t stamp, const float* xy, int count, float z) override {
    Slot& s = slots[slot];
    if (s.stamp != stamp || s.count != count) {
      s = {stamp, count, std::vector<float>(xy, xy + 2 * count)};
      ++uploads;
    }
    ++rowsDrawn;
    if (s.points != std::vector<float>(xy, xy + 2 * count)) ++stale;
    lineStrip(s.points.data(), count, z);
  }
};

class KeptRows : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAppState();
    resetViewState();
    allocateWaterfall();
    setCanvas(&canvas);
    windowActions = WindowActions{noRedisplay, noFullScreen, noReshape, noReshape, noExit};
    rig.start();
    speech = loadSpeech("kristoff", 22050);
  }
  void TearDown() override {
    setCanvas(nullptr);
    rig.stop();
    resetAppState();
    resetViewState();
  }
  // `count` pictures of the speech; the uploads they made.
  int play(int count) {
    const int before = canvas.uploads;
    rig.play(speech, next, std::size_t(count));
    next += std::size_t(count);
    return canvas.uploads - before;
  }
  // A picture without a new frame (a key between two frames); the uploads it made.
  int again() {
    const int before = canvas.uploads;
    onDisplay();
    return canvas.uploads - before;
  }
  PictureRig rig;
  KeepingCanvas canvas;
  std::vector<float> speech;
  std::size_t next = 0;
};

TEST_F(KeptRows, EveryPictureDrawsTheRowsTheSceneHolds) {
  // Live: once the waterfall is full, one row goes up a picture, the newest.
  play(40);
  EXPECT_EQ(play(10), 10);
  // The same frame drawn again (a key between two frames): its own row goes up again.
  EXPECT_EQ(again(), 1);
  // Frozen and scrubbed: each step back rebuilds the older rows from the history, with or
  // without a new frame.
  pressKey(' ');
  play(3);
  for (int i = 0; i < 5; ++i) {
    pressKey(',');
    if (i % 2) again();
    else play(1);
  }
  pressKey('.');
  again();
  play(2);
  pressKey(' ');  // live again, the waterfall rebuilt from the newest frames
  again();
  play(5);
  // A change of scale applies to new rows and to the row drawn again; the waterfall off
  // and on again.
  pressKey('d');
  EXPECT_EQ(again(), 1);
  play(4);
  pressKey('w');
  play(35);
  pressKey('w');
  play(35);
  EXPECT_GT(canvas.rowsDrawn, 1000);
  EXPECT_EQ(canvas.stale, 0);
  // The rows, not whole pictures, go up: far fewer uploads than rows drawn.
  EXPECT_LT(canvas.uploads * 4, canvas.rowsDrawn);
}

}  // namespace

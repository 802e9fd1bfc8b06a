// vokari-render's session driven as vokari-render drives it, for the tests of what it plays
// from a MIDI file's messages. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "render/render_session.h"

constexpr MidiMessage pack(unsigned status, unsigned data1 = 0, unsigned data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}

// The aligned output of `seconds` of `input` (looped) with `options`, as vokari-render
// writes it: the engine's delay (two blocks with overlap-add, one direct, none with a
// window) cut off.
inline std::vector<float> render(RenderOptions options, int rate, const std::vector<float>& input, double seconds,
                                 std::vector<TimedMidiMessage> midi) {
  RenderSession session;
  std::string error;
  if (options.block == 0) options.block = options.direct ? kDefaultDirectBlock : kDefaultOlaBlock;
  EXPECT_TRUE(session.start(options, rate, std::move(midi), error)) << error;
  const std::size_t b = static_cast<std::size_t>(session.blockSize());
  const std::size_t delay = options.window.given() ? 0 : options.direct ? b : 2 * b;
  const std::size_t blocks = static_cast<std::size_t>(seconds * rate) / b + 3;
  std::vector<float> out(blocks * b), block(b);
  for (std::size_t k = 0; k < blocks; ++k) {
    for (std::size_t i = 0; i < b; ++i) block[i] = input[(k * b + i) % input.size()];
    FrameAnalysis frame;
    session.renderBlock(block.data(), out.data() + k * b, frame);
  }
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(delay));
  return out;
}

// The spectrogram of the teaching view ('a'): the last 10 s of frames (frameTracks) as
// grey levels in dB full scale, 0 Hz at the bottom up to the formant ceiling, with the
// tracker's F0 (its own scale, the pitch floor to the ceiling, on the right) and F1 to F3
// as dots over it, a time axis in seconds before the newest frame shown, and a cursor at
// the frame on show. On the flat layer, in place of the spectrum and its waterfall.
// GUI thread.
#pragma once

#include <cstdint>

// A rectangle of window pixels (x right, y down from the top left).
struct FlatRect {
  int x, y, width, height;
};

// Where the spectrogram stands in a window of width x height pixels: across it, in the
// spectrum's band at the bottom.
FlatRect spectrogramRect(int width, int height);

// The dynamic range the grey levels span below the loudest level shown.
constexpr double kSpectrogramRangeDb = 70.0;

// Grey level (0 ... 255) of a column byte `level` when the loudest byte shown is
// `loudest` (frame_tracks.h: 255 is 0 dB full scale, kColumnFloorDb is 0).
std::uint8_t spectrogramGrey(std::uint8_t level, std::uint8_t loudest);

// Draws it for the frames frameTracks holds, on the active canvas. Allocates only when
// the tracks hold more frames than any picture before. GUI thread.
void drawSpectrogram();

// Readouts and axes of the teaching view: F0 in Hz with the nearest note and cents, F1 to
// F3 with their bandwidths, the order and the modes in force; a kHz axis under the
// spectrum, a dB scale beside it in dB mode, a ms scale on the waveforms.
#pragma once

#include <cstddef>
#include <cstdint>

// The nearest equal-tempered note to `hz` (> 0; A4 = 440 Hz) as "A4", "C#3", ... into
// name (room for `size`), and the distance to it in cents (-50 ... 50).
void nearestNote(double hz, char* name, std::size_t size, double& cents);

// The F0 readout of `hz`: "F0 220.0 Hz  A3 +0 c", or "F0 -" when hz is 0 (unvoiced or
// silent).
void formatF0(double hz, char* out, std::size_t size);

// Readies the formant analysis for the shown frame's size and rate (app.frameSize and
// app.sampleRate before any frame), with view.speech's ceiling (readoutCeilingHz of
// view.playedFileRate) and number of formants. Allocates; set-up.
void initReadouts();

// The samples the readouts' analysis reads (0 before initReadouts, or when it cannot run
// at the frame's rate and size).
int readoutInputLength();

// The formants of the frame on show (shownFrame's samples as analysed, at its
// readoutInstant), none when the
// frame is silent against its recent peak (shownFrame.recentPeak, the analysis' silence
// rule). Allocates nothing, unless the rate or frame size changed since initReadouts
// (then readies the analysis anew first).
void prepareReadouts();

// The readouts' time line: "t 12.345 s in the file" with --play, "t 0.37 s back" frozen
// (before the frame that was newest at the freeze), "t now" live.
void readoutTimeText(char* out, std::size_t size);

// The readouts (texts, on the flat layer: a column at the top left, F0, F1 to F3 and the
// time, with the file's position bar under it with --play; the modes right-aligned at the
// top right) and the axes (in the readouts' face), on the active canvas. GUI thread; allocates nothing.
void drawReadouts();
void drawAxes();

// What prepareReadouts found: count 0 ... 3 and the formants (Hz).
struct ShownFormants {
  int count = 0;
  double frequency[3] = {};
  double bandwidth[3] = {};
};
const ShownFormants& shownFormants();

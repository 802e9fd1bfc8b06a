// Where the scene puts things and how it writes: the horizontal extent the waveforms and
// the spectrum span, the spectrum's height scale, the points of one spectrum row (the live
// picture's and the frozen or rebuilt waterfall rows alike), and the stroke-font text.
// Everything the scene's parts (envelope, readouts, freeze) share, so none of them needs
// the scene itself. GUI thread.
#pragma once

// The horizontal extent every waveform and the spectrum span: x from kSceneLeft over
// kSceneWidth.
constexpr float kSceneLeft = -1.8f;
constexpr float kSceneWidth = 3.6f;

// Height of a spectrum point of magnitude `magnitude` on the linear or dB scale (the
// view's spectrumScale and displayScale). In dB a level below kSpectrumFloorDb (zero
// magnitude: digital silence) is drawn at that floor.
constexpr double kSpectrumFloorDb = -200.0;
float spectrumHeight(double magnitude, bool decibels);

// The row of points (x, y pairs) the spectrum of an n-point frame is drawn as: bins
// 0 ... n / spectrumZoom - 1 of `spectrum` (packed pairs as realFft leaves them) across
// the scene's width, each at spectrumHeight in the view's scale (dB or linear). `row` has
// room for n floats. Returns the number of points. Allocates nothing.
int spectrumRowPoints(const float* spectrum, int n, float* row);

// `text` in the Roman stroke font, origin (x, y, z), scaled by size * 0.001, on the active
// canvas.
void drawText(float x, float y, float z, const char* text, float size);

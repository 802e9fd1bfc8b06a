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

// The spectrum's band: in dB, kSpectrumFloorDb ... 0 dB full scale from kSpectrumBottom
// up to kSpectrumTop; the linear spectrum stands on y = -1 and, with the readouts on,
// stops at kSpectrumTop.
constexpr float kSpectrumBottom = -1.30f;
constexpr float kSpectrumTop = -0.62f;
constexpr double kSpectrumFloorDb = -120.0;

// The level in dB relative to full scale of a bin of magnitude `magnitude` in the
// Hann-windowed spectrum the scene draws (realFft's 1/n scaling): a full-scale sine's
// peak bin, 1/4, is 0 dB. Zero magnitude gives -infinity.
double spectrumLevelDb(double magnitude);
// The magnitude of a bin at `db` dB full scale.
double spectrumMagnitudeOfDb(double db);

// Height of a spectrum point of magnitude `magnitude` on the linear or dB scale (the
// view's spectrumScale and displayScale). In dB a level below kSpectrumFloorDb (zero
// magnitude: digital silence among them) is drawn at that floor, one above 0 dB at 0 dB.
float spectrumHeight(double magnitude, bool decibels);

// Where the tract stands: on y = 0 (its sections' half-heights 0.33 a), or with the
// readouts on in a band of its own under the residue (half-heights at most kTractHalf).
constexpr float kTractBandCentre = -0.42f;
constexpr float kTractHalf = 0.17f;
float tractCentreY();
// The drawn half-height of a section of size `size` (finite).
float tractHalfHeight(float size);
// The residue's band with the readouts on: |y| <= kResidueHalf.
constexpr float kResidueHalf = 0.12f;

// The row of points (x, y pairs) the spectrum of an n-point frame is drawn as: bins
// 0 ... n / spectrumZoom - 1 of `spectrum` (packed pairs as realFft leaves them) across
// the scene's width, each at spectrumHeight in the view's scale (dB or linear). `row` has
// room for n floats. Returns the number of points. Allocates nothing.
int spectrumRowPoints(const float* spectrum, int n, float* row);

// `text` in the Roman stroke font, origin (x, y, z), scaled by size * 0.001, on the active
// canvas.
void drawText(float x, float y, float z, const char* text, float size);

// The predictor's envelope over the spectrum: gain / |A(e^jw)| at every bin the spectrum
// shows, in the spectrum's own scale (linear or dB), drawn in its plane.
#pragma once

// The prediction error's standard deviation of the frame on show: residueBuffer's values
// from lpcOrder on (those the predictor saw).
double residueDeviation();

// The level of the envelope's excitation, as the windowed spectrum (with its 1/n scaling)
// would show it, for an n-point frame windowed by `window` whose prediction error has the
// deviation `sigma`: unpitched (pitch 0), white noise, sqrt(sum w^2) * sigma / n; pitched
// at period `pitch`, the pulse train of the resynthesis, whose harmonics stand at
// mean(w) * sigma / sqrt(pitch) (pulses of sigma * sqrt(pitch), every pitch samples). The
// envelope is this over |A|.
double excitationLevel(const float* window, int n, double sigma, double pitch);

// How far in front of the spectrum's plane the envelope is drawn.
constexpr float kEnvelopeLift = 0.01f;

// Draws the envelope of app.coefficients (app.lpcOrder): excitationLevel(hann, frameSize,
// residueDeviation(), P) / |A(e^{j 2 pi k / n})| at every bin k the spectrum shows, P the
// period of the accurate tracker's F0 (shownF0) where it hears one, else `pitch` (the
// frame analysis' period, 0 unpitched),
// through spectrumHeight, one point per spectrum point up to the readouts' formant ceiling
// (readoutCeilingHz), on the active canvas just in front of the current spectrum plane
// (waterfallZ + kEnvelopeLift), in white. GUI thread; allocates nothing.
void drawEnvelope(float pitch);

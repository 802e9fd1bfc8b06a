// The predictor's envelope over the spectrum: gain / |A(e^jw)| at every bin the spectrum
// shows, in the spectrum's own scale (linear or dB), drawn in its plane.
#pragma once

// The prediction error's standard deviation of the frame on show: residueBuffer's values
// from lpcOrder on (those the predictor saw).
double residueDeviation();

// Draws the envelope of app.coefficients (app.lpcOrder) driven by white noise of
// residueDeviation(): sqrt(sum hann^2) * sigma / (n |A(e^{j 2 pi k / n})|) at every bin k
// the spectrum shows (the expected magnitude of the windowed spectrum with its 1/n
// scaling), through spectrumHeight, one point per spectrum point, on the active canvas in the current spectrum plane (waterfallZ),
// in white. GUI thread; allocates nothing.
void drawEnvelope();

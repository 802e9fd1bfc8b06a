// The formant analysis the readouts and the spectrogram's tracks share: its ceiling, its
// set-up for a frame, and where in a frame it measures. One place, so that both find the
// same formants at the same instant.
#pragma once

#include <cstdint>

#include "display/measured_instant.h"

// The highest formant the readouts seek: `maxFormantHz`, capped at the Nyquist frequency
// of a played file of rate `fileRate` (0: no file).
double readoutCeilingHz(double maxFormantHz, unsigned fileRate);

// Readies `analysis` for frames of `frameSize` samples at `rate` with view.speech's
// settings, its ceiling readoutCeilingHz of view.playedFileRate, its window shortened until
// it fits the frame. False when it cannot. Allocates.
class FormantAnalysis;
bool configureFormantAnalysis(FormantAnalysis& analysis, unsigned rate, int frameSize);

// Where an analysis of `length` samples measures a frame starting at `start` of
// `frameSize` samples at `rate`, and the time shown for it: the played file's time grid
// (view.speech.timeStep, view.playedFileLength) as measuredInstant finds it. Allocates
// nothing.
MeasuredInstant readoutInstant(std::int64_t start, int frameSize, unsigned rate, int length);

// The analysis window of the low-latency mode, --window=N (samples) or --window=Tms (a
// duration, the same at any rate), read the same way by vokari and vokari-render.
#pragma once

#include <string>

// The window's bounds in samples (longer than the highest order; the analysis transform
// stays small) and, as a duration, in milliseconds.
constexpr int kMinWindow = 128;
constexpr int kMaxWindow = 8192;
constexpr double kMinWindowMs = 5.0;
constexpr double kMaxWindowMs = 170.0;

struct WindowLength {
  int samples = 0;       // 0: none (or given as a duration)
  double seconds = 0.0;  // 0: none (or given in samples)
  bool given() const { return samples > 0 || seconds > 0.0; }
};

// Reads the text after "--window=": a whole number of samples from kMinWindow to
// kMaxWindow, or a finite decimal followed by "ms" from kMinWindowMs to kMaxWindowMs,
// typed strictly (no blanks, no sign, no exponent). Stores it (true) or leaves `window`
// and writes one line to `error` (false): the option as given and what it must be.
// Any thread; allocates only the error's text.
bool readWindowOption(const char* text, WindowLength& window, std::string& error);

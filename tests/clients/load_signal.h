// What the load client plays into vokari, one sample at a time: the speech, scaled by a
// gain, plus white noise of a given peak, and with an overload limit the whole hard-clipped
// there (a hot microphone on an interface that clips at full scale).
#pragma once

#include <cstdint>

struct LoadSignal {
  float gain = 1.0f;       // applied to the speech
  float noisePeak = 0.0f;  // the noise is uniform over -noisePeak ... +noisePeak
  float clip = 0.0f;       // > 0: the sum is clipped to -clip ... +clip
};

// The client's speech at normal level with a noise floor of peak 1e-5 (no block is
// digital silence), and the overload: the same speech 30 times as loud (+30 dB),
// clipped at full scale.
inline LoadSignal normalLoad() { return LoadSignal{1.0f, 1e-5f, 0.0f}; }
inline LoadSignal overloadLoad() { return LoadSignal{30.0f, 1e-5f, 1.0f}; }

// The next value of the client's generator: 24 bits, uniform over 0 ... 2^24 - 1.
inline std::uint32_t nextLoadRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// One noise value from a generator value `r`: one of 2001 steps from -peak to +peak.
// The offset is taken in signed arithmetic: an unsigned `r % 2001 - 1000` wraps to about
// 4.3e9 for half of all values.
inline float loadNoise(std::uint32_t r, float peak) {
  const int step = static_cast<int>(r % 2001u) - 1000;
  return static_cast<float>(step) * 0.001f * peak;
}

// One sample played: speech * gain + noise, clipped when the signal says so. No allocation.
inline float loadSample(float speech, std::uint32_t r, const LoadSignal& s) {
  float v = speech * s.gain + loadNoise(r, s.noisePeak);
  if (s.clip > 0.0f) {
    if (v > s.clip) v = s.clip;
    if (v < -s.clip) v = -s.clip;
  }
  return v;
}

// The overlap-add cross-fade of two successive syntheses over the same block. Two frames
// whose excitations continue each other exactly (the classic pulses in phase) add as one
// signal: the halves of a Hann window, whose weights add up to 1, keep their level. Where
// the two are unrelated (fresh noise) or only partly related (a carrier through two
// different filters), the same weights dip in the middle of every hop, by up to 3 dB: the
// matched cross-fade scales the Hann weights, sample by sample, so that the power at
// each point is the one the two powers' own fade gives, for the correlation the two
// halves actually have over the overlap (measured, never taken below 0). It equals the
// plain fade for two equal signals and the equal-power fade for two unrelated ones.
// Numeric only; allocates nothing.
#pragma once

enum class CrossFade { Linear, Matched };

// For i < h, in increasing i: out[i] <- g(i) * (fadeOut(i) * tail[i] + fadeIn(i) * out[i]),
// then tail[i] <- out[h + i] (the new synthesis' second half, kept for the next frame),
// with fadeIn(i) = hann[i], fadeOut(i) = hann[h + i], and g = 1 (Linear) or the matching
// gain (Matched): with the overlap's powers Pa (tail), Pb (out) and covariance C >= 0,
// g^2 = (fadeOut Pa + fadeIn Pb) / (fadeOut^2 Pa + fadeIn^2 Pb + 2 fadeOut fadeIn C).
// `hann`: the periodic Hann window of 2h samples; `out` holds 2h samples.
void crossFadeHalves(float* out, float* tail, const float* hann, int h, CrossFade kind);

// The overlap-add cross-fade of two successive syntheses over the same block. Two frames
// whose excitations continue each other (the same pulses in phase, the same carrier)
// add as one signal: the halves of a Hann window, whose weights add up to 1, keep their
// level. Two whose excitations are unrelated (fresh noise, noise against pulses) add as
// powers: the same weights would dip 3 dB in the middle of every hop, so their square
// roots are used, whose squares add up to 1. Numeric only; allocates nothing.
#pragma once

enum class CrossFade { Linear, EqualPower };

// For i < h, in increasing i: out[i] <- fadeOut(i) * tail[i] + fadeIn(i) * out[i], then
// tail[i] <- out[h + i] (the new synthesis' second half, kept for the next frame), with
// fadeIn(i) = hann[i] and fadeOut(i) = hann[h + i] (Linear) or their square roots
// (EqualPower). `hann`: the periodic Hann window of 2h samples; `out` holds 2h samples.
void crossFadeHalves(float* out, float* tail, const float* hann, int h, CrossFade kind);

// What speech tools read from each rendered frame: its time, the accurate tracker's pitch
// and the first three formants, measured on the input itself (not the emphasised frame),
// for the analysis CSV, the PitchTier and the formant table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpeechMeasure {
  double time = 0.0;             // s, the frame's centre
  double f0 = 0.0;               // Hz, 0 unvoiced
  double formant[3] = {};        // Hz, 0 where none was found
  double bandwidth[3] = {};      // Hz, 0 where none was found
};

// The time of the centre of a frame of `frameSize` samples starting at input index `start`
// at `rate`: sample i lies at (i + 0.5) / rate, so the centre is (start + frameSize / 2) /
// rate.
double frameCentreTime(std::int64_t start, int frameSize, int rate);

// The measures of `frames` frames whose first samples are at starts[i], frameSize long, in
// `input` (mono, `rate`), equally spaced: the pitch through the tracker's best path over
// steps of about 10 ms (a whole number of them from one frame to the next), read at each
// frame's centre (voicing threshold `voicingThreshold`); the formants at each centre. False with `error`
// when the tracker cannot run at this rate and frame step. Allocates.
bool measureSpeech(const std::vector<float>& input, int rate, const std::vector<std::int64_t>& starts,
                   int frameSize, double voicingThreshold, std::vector<SpeechMeasure>& out,
                   std::string& error);

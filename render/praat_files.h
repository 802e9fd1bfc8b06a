// Files Praat reads: a PitchTier in Praat's text format (one point per voiced frame) and
// a tab-separated table of the frames' time, pitch, formants and bandwidths ("Read Table
// from tab-separated file"). Numbers as %.9g, the same text as the analysis CSV's.
#pragma once

#include <cstdio>
#include <vector>

#include "render/speech_measures.h"

// Writes the PitchTier of the voiced frames of `frames` over the time range 0 ... `duration`
// seconds (widened to the last point, and to 1 ms when empty) to `out`. False when a write
// failed.
bool writePitchTier(std::FILE* out, const std::vector<SpeechMeasure>& frames, double duration);

// Writes the header "time f0_hz f1 b1 f2 b2 f3 b3" (tabs between) and one row per frame.
// False when a write failed.
bool writeFormantTable(std::FILE* out, const std::vector<SpeechMeasure>& frames);

// The eight values of a frame as the CSV and the table print them, separated by `sep`.
bool writeMeasureFields(std::FILE* out, const SpeechMeasure& m, char sep);

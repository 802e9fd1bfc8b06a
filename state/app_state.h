// The live program's GUI-side state: the command line's settings with their defaults, the
// sound's settings the keys steer, and the MIDI port the 'm' key opens. The view's own
// state (camera, waterfall, freeze, window) is the display's (display/view_state.h); the
// frame engine keeps its own copy of the sound's settings (engine/engine_parameters.h:
// the keys store them there) and its own buffers.
//
// Threads: everything here belongs to the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "state/limits.h"
#include "state/window_option.h"

class MidiInPort;

struct AppState {
  // --- settings ---
  std::int32_t frameSize = 2048;
  std::uint32_t sampleRate = 22050;
  bool olaEnabled = true;
  float pitchFactor = 1.0f;
  std::int32_t lpcOrder = 30;
  std::int32_t outputChannels = 1;
  std::int32_t inputChannels = 1;
  // The instrument (command line and keys; the defaults keep the classic behaviour).
  bool instrumentExcitation = false;  // band-limited pulses at exact periods, even level
  std::int32_t voices = 1;            // notes held at once, 1 ... 16
  std::int32_t consonants = -1;       // unpitched frames keep noise under the keyboard:
                                      // 1 on, 0 off, -1 with the instrument excitation only
  float outputGainDb = 0.0f;          // applied to what is played
  bool matchLevel = false;            // each frame's output RMS follows the input's
  bool limitOutput = true;            // the peak limiter on what is played (--no-limit: off)
  const char* recordPath = nullptr;   // --record=FILE.wav (points into argv), or none
  bool carrierEnabled = false;        // an external carrier replaces the excitation
  WindowLength window;                // --window=N|Tms: each block answered at once
  const char* saveDirectory = nullptr;  // --save-dir=DIR ('z' keeps its files there), or none: "."

  // --- run-time state (zero, false or none at start) ---
  bool impulseTrain = false;
  bool emphasisEnabled = false;
  bool midiPitchEnabled = false;

  // --- the pitch tracker ---
  bool trackerDrivesSynthesis = false;  // --pitch-tracker: it replaces the frame's pitch
  float voicingThreshold = 0.45f;    // --voicing=X: the accurate tracker's threshold
  // The readouts' speech measures (--max-formant, --formants, --pitch-floor,
  // --pitch-ceiling), with the defaults of dsp/speech_settings.h's SpeechSettings.
  double maxFormantHz = 5500.0;
  int formantCount = 5;
  double pitchFloorHz = 75.0;
  double pitchCeilingHz = 600.0;

  // --- long-lived objects (none at start) ---
  MidiInPort* midiPort = nullptr;
};

// The one instance. Holds the defaults before main starts.
extern AppState app;

// Puts every value of `app` back to its default. For tests; GUI thread only, never while
// an audio stream is running. Objects that
// `app` points to are not destroyed (the caller owns them from then on).
void resetAppState();

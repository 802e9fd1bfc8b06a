// The live program's GUI-side state: every setting with its default, the view's flags,
// and the MIDI port the 'm' key opens. The frame engine keeps its own copy of the sound's
// settings (engine/engine_parameters.h: the keys store them there) and its own buffers.
//
// Threads: everything here belongs to the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "state/limits.h"

class MidiInPort;

struct AppState {
  // --- settings ---
  std::int32_t windowWidth = 800;
  std::int32_t windowHeight = 600;
  unsigned polygonMode = 0x1B02;  // GL_FILL; kept as a number so this header needs no GL
  float light0Position[4] = {2.0f, 1.2f, 4.0f, 1.0f};
  float light1Ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  float light1Diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float light1Specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float light1Position[4] = {-2.0f, 0.0f, -4.0f, 1.0f};
  std::int32_t frameSize = 2048;
  std::uint32_t sampleRate = 22050;
  bool olaEnabled = true;
  float displayScale = 1.0f;
  float waveformScale = 1.0f;
  float spectrumScale = 1.0f;
  std::int32_t waveformZoom = 1;
  std::int32_t spectrumZoom = 2;
  float pitchFactor = 1.0f;
  std::int32_t lpcOrder = 30;
  std::int32_t outputChannels = 1;
  std::int32_t inputChannels = 1;
  std::uint32_t waterfallDepth = 32;
  bool waterfallVisible = true;
  float waterfallSpacing = 0.15f;
  bool tractVisible = true;
  // The instrument (command line and keys; the defaults keep the classic behaviour).
  bool instrumentExcitation = false;  // band-limited pulses at exact periods, even level
  std::int32_t voices = 1;            // notes held at once, 1 ... 16
  std::int32_t consonants = -1;       // unpitched frames keep noise under the keyboard:
                                      // 1 on, 0 off, -1 with the instrument excitation only
  float outputGainDb = 0.0f;          // applied to what is played
  bool matchLevel = false;            // each frame's output RMS follows the input's
  const char* recordPath = nullptr;   // --record=FILE.wav (points into argv), or none
  bool carrierEnabled = false;        // an external carrier replaces the excitation

  // --- run-time state (zero, false or none at start) ---
  bool impulseTrain = false;
  bool emphasisEnabled = false;
  bool midiPitchEnabled = false;
  bool dbSpectrum = false;
  std::int32_t tractMode = 0;
  float waterfallZ = 0.0f;
  std::uint32_t waterfallIndex = 0;
  float cameraAngle = 0.0f;
  float spinAngle = 0.0f;
  float spinSpeed = 0.0f;
  bool fullscreen = false;
  std::int32_t savedWindowWidth = 0;
  std::int32_t savedWindowHeight = 0;

  // --- the teaching view (off at start) ---
  bool frozen = false;               // space: the picture holds one frame of the history
  std::int64_t frozenFrame = 0;      // the frame shown while frozen (FrameHistory number)
  bool readoutsVisible = false;      // 'r': readouts and axes
  bool envelopeVisible = false;      // 'l': the predictor's envelope over the spectrum
  bool trackerDrivesSynthesis = false;  // --pitch-tracker: it replaces the frame's pitch
  float voicingThreshold = 0.45f;    // --voicing=X: the accurate tracker's threshold

  char textBuffer[1024] = {};  // the labels' text

  // --- long-lived objects (none at start) ---
  MidiInPort* midiPort = nullptr;
};

// The one instance. Holds the defaults before main starts.
extern AppState app;

// Puts every value of `app` back to its default. For tests; GUI thread only, never while
// an audio stream is running. Objects that
// `app` points to are not destroyed (the caller owns them from then on).
void resetAppState();

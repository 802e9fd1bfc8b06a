// The view's own state: the camera and the spin, the waterfall's depth, position and
// spacing, what is shown (tract, waterfall, dB, readouts, envelope), the freeze, the
// window and its lights, the scales of the drawing. The frame engine and the command
// line's settings live elsewhere (state/app_state.h, engine/).
//
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "dsp/speech_settings.h"

struct ViewState {
  // --- the window and its lights ---
  std::int32_t windowWidth = 800;
  std::int32_t windowHeight = 600;
  unsigned polygonMode = 0x1B02;  // GL_FILL; kept as a number so this header needs no GL
  float light0Position[4] = {2.0f, 1.2f, 4.0f, 1.0f};
  float light1Ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  float light1Diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float light1Specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float light1Position[4] = {-2.0f, 0.0f, -4.0f, 1.0f};
  bool fullscreen = false;
  std::int32_t savedWindowWidth = 0;  // the size before full screen
  std::int32_t savedWindowHeight = 0;

  // --- the drawing's scales (fixed) ---
  float displayScale = 1.0f;
  float waveformScale = 1.0f;
  float spectrumScale = 1.0f;
  std::int32_t waveformZoom = 1;  // the waveforms show the middle frameSize / zoom samples
  std::int32_t spectrumZoom = 2;  // the spectrum shows bins 0 ... frameSize / zoom - 1

  // --- the camera and the spin ---
  float cameraAngle = 0.0f;
  float spinAngle = 0.0f;
  float spinSpeed = 0.0f;

  // --- what is shown ---
  bool tractVisible = true;
  std::int32_t tractMode = 0;  // 'v': lines, steps, tubes, shaded tubes
  bool waterfallVisible = true;
  bool dbSpectrum = false;
  bool readoutsVisible = false;  // 'r': readouts and axes
  bool envelopeVisible = false;  // 'l': the predictor's envelope over the spectrum
  bool spectrogramVisible = false;  // 'a': the last 10 s in place of the spectrum
  bool vowelChartVisible = false;   // 'n': F1 against F2

  // --- the pointer (window pixels, y down), while it is over the window ---
  bool pointerInside = false;
  std::int32_t pointerX = 0;
  std::int32_t pointerY = 0;

  // --- the waterfall ---
  std::uint32_t waterfallDepth = 32;  // rows (allocateWaterfall sizes them once)
  std::uint32_t waterfallIndex = 0;   // the row the next fresh frame takes
  float waterfallSpacing = 0.15f;
  float waterfallZ = 0.0f;

  // --- the freeze ---
  bool frozen = false;           // space: the picture holds one frame of the history
  std::int64_t frozenFrame = 0;  // the frame shown while frozen (the snapshot's number)

  // --- what the readouts measure (the command line's, set before the first picture) ---
  SpeechSettings speech;             // formant ceiling and count, pitch range and voicing
  std::uint32_t playedFileRate = 0;  // --play: the file's own rate (0: no file)
  std::int64_t playedFileLength = 0; // --play: its samples at the running rate (it loops)

  char textBuffer[1024] = {};  // the labels' text
};

// The view the GLUT callbacks draw and steer. Holds the defaults before main starts.
extern ViewState view;

// Puts every value of `view` back to its default (tests). GUI thread.
void resetViewState();

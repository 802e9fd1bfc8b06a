// The picture: one frame cycle and the drawing of every view, on the active canvas.
#pragma once

#include "display/scene_layout.h"

// GLUT display callback: the newest frame the engine published (takeNewestFrame), the
// frozen one instead while frozen, drawn by drawScene; nothing before the first frame.
// The spin turns once per new frame. GUI thread.
void onDisplay();

// Takes the newest frame of the feed into shownFrame (display/shown_frame.h): fresh when
// it was not shown before, else the live frame again. False while there is none.
// GUI thread; allocates nothing.
bool takeNewestFrame();

// Draws the tract, the three waveforms, the spectrum and its waterfall, the labels and
// the voicing sphere of shownFrame, and shows the picture. `pitch`: the frame's period in
// samples, 0 = unpitched. Writes only the view's own state: shownFrame's scratch (the
// windowed frame and its spectrum, the tract), the waterfall and waterfallIndex (a fresh
// frame takes a new row; a frame drawn again rewrites its own). Needs allocateWaterfall
// and a canvas. GUI thread.
void drawScene(float pitch);

// The three vocal tract renderings of sections 0 ... count - 1 of `areas` (count <=
// kMaxLpcOrder), in the current colour, in the plane z = 0.
void drawTractLines(const float* areas, int count);
void drawTractSteps(const float* areas, int count);
void drawTractTubes(const float* areas, int count);

// --- what the drawing computes, for the drawing and its tests ---

// A tract section size as drawn: finite sizes unchanged; infinite or NaN sizes (from a
// reflection coefficient of magnitude 1 or more) at kTractSizeBound.
constexpr float kTractSizeBound = 4.0f;
float drawnTractSize(float size);

// The voicing sphere of shownFrame's packed spectrum and `pitch`.
struct VoicingSphere {
  float x, y, z;
  float radius;
  float colour[3];
};
VoicingSphere voicingSphere(float pitch);

// Colour of the waterfall row of age `age` (0 = current): fading from green to black.
void waterfallColour(unsigned age, float colour[3]);

// The picture: one frame cycle and the drawing of every view, on the active canvas.
#pragma once

// GLUT display callback: clears, applies the spin, runs processFrame, then drawScene.
// When processFrame gives up (kNoFrame: the stream stopped delivering), it shows nothing
// new, leaves the spin where it was and returns. GUI thread.
void onDisplay();

// Draws the tract, the three waveforms, the spectrum and its waterfall, the labels and
// the voicing sphere of the frame just analysed, publishes the output (publishOutputBlock) once the tract is drawn and again at the end and shows the
// picture. `pitch`: the frame's period in samples, 0 = unpitched. Windows frameBuffer and
// transforms it into its spectrum in place; writes tractAreas, textBuffer, the waterfall
// and waterfallIndex. Needs allocateWaterfall and a canvas. GUI thread.
void drawScene(float pitch);

// `text` in the Roman stroke font, origin (x, y, z), scaled by size * 0.001.
void drawText(float x, float y, float z, const char* text, float size);

// The three vocal tract renderings of sections 0 ... count - 1 of `areas` (count <=
// kMaxLpcOrder), in the current colour, in the plane z = 0.
void drawTractLines(const float* areas, int count);
void drawTractSteps(const float* areas, int count);
void drawTractTubes(const float* areas, int count);

// --- what the drawing computes, for the drawing and its tests ---

// The horizontal extent every waveform and the spectrum span: x from kSceneLeft over
// kSceneWidth.
constexpr float kSceneLeft = -1.8f;
constexpr float kSceneWidth = 3.6f;

// Height of a spectrum point of magnitude `magnitude` on the linear or dB scale. In dB a
// level below kSpectrumFloorDb (zero magnitude: digital silence) is drawn at that floor.
constexpr double kSpectrumFloorDb = -200.0;
float spectrumHeight(double magnitude, bool decibels);

// A tract section size as drawn: finite sizes unchanged; infinite or NaN sizes (from a
// reflection coefficient of magnitude 1 or more) at kTractSizeBound.
constexpr float kTractSizeBound = 4.0f;
float drawnTractSize(float size);

// The voicing sphere of the current frameBuffer (the packed spectrum) and `pitch`.
struct VoicingSphere {
  float x, y, z;
  float radius;
  float colour[3];
};
VoicingSphere voicingSphere(float pitch);

// Colour of the waterfall row of age `age` (0 = current): fading from green to black.
void waterfallColour(unsigned age, float colour[3]);

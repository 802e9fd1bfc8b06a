// The pointer over the spectrum: the frequency under it and the spectrum's level there,
// written beside it. GUI thread.
#pragma once

// Where the ray through window pixel (px, py) (x right, y down, of a width x height
// window) meets the scene's plane z = planeZ, in scene coordinates (the camera of
// elevation `cameraAngle` radians, the scene turned by `spinDegrees` about y). False when
// the ray runs along the plane or away from it.
bool pointerOnPlane(int px, int py, int width, int height, float cameraAngle, float spinDegrees, float planeZ,
                    float& x, float& y);

// What the readout says for the pointer at scene x on the spectrum of shownFrame (packed
// spectrum, its size and rate): the frequency of x, and the level (dB full scale) of the
// loudest bin within kPointerBins of it. False when x is off the spectrum.
constexpr int kPointerBins = 3;
bool pointerReading(float x, double& hz, double& db);

// Draws "1000 Hz  -6.0 dB" beside the pointer (view.pointerX, pointerY) when it lies over
// the spectrum's band, on the flat layer. Allocates nothing.
void drawPointerReadout();

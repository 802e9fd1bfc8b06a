// What a student keeps of the frame on show ('z'): the window as a PNG and one line of the
// frame's numbers appended to a CSV file, both in the save directory (--save-dir=DIR, the
// current directory by default), both named on standard error. GUI thread.
#pragma once

#include <cstddef>
#include <string>

class Canvas;

// The CSV file's name in the save directory and its first line.
constexpr const char* kKeptFramesFile = "vokari-frames.csv";
constexpr const char* kKeptFramesHeader =
    "time_s,time_kind,f0_hz,f1_hz,b1_hz,f2_hz,b2_hz,f3_hz,b3_hz,order,gain";

// The directory things are kept in: app.saveDirectory, or "." without one.
std::string keepDirectory();

// 'z': the next picture is kept once drawn (before it is shown).
void requestKeep();
bool keepRequested();

// The line of the frame on show (shownFrame, shownF0, shownFormants: the readouts must have
// measured it): the time (in the file with --play, else seconds before the newest frame
// as a negative number, 0 live) and what it is ("file", "back"), F0 (empty unvoiced), F1 to
// F3 with their bandwidths (empty where not found), the order and the gain. Allocates
// nothing.
void keptFrameLine(char* out, std::size_t size);

// Keeps the picture drawn so far on `canvas` (width x height pixels) and the frame's line:
// "vokari-NNN.png" with the first number not taken, the line appended to kKeptFramesFile
// (the header first when the file is new), then "vokari: saved DIR/vokari-001.png and a
// line in DIR/vokari-frames.csv"; or one line saying what could not be written.
// Allocates. Returns whether both were written.
bool keepPicture(Canvas& canvas, int width, int height);

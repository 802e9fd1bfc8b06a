/*
 * Saves the current picture in two stages: requestKeep() only raises a flag, and keepPicture()
 * lowers it, writes the canvas to a numbered PNG and then appends one line to a shared CSV.
 * keptFrameLine() builds that line from the frame on show, moving a cursor through a fixed buffer
 * with field(). Because the PNG goes first, a picture that fails adds no line, while a CSV failure
 * leaves the PNG in place.
 */
#include "display/frame_keeper.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/canvas.h"
#include "display/freeze.h"
#include "display/png_file.h"
#include "display/readouts.h"
#include "display/shown_frame.h"
#include "display/view_state.h"
#include "state/app_state.h"

namespace {

bool wanted = false;

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// "" for a value not there, else the number.
void field(char*& at, const char* end, bool there, const char* format, double value) {
  // snprintf returns the length it wanted, so a field cut short moves `at` to `end` or beyond, and
  // later fields are dropped here.
  if (at >= end) return;
  // A missing value still writes its comma, which keeps later columns in place: unvoiced with F1
  // at 500 gives "-0.370,back,,500".
  const int n = there ? std::snprintf(at, static_cast<std::size_t>(end - at), format, value)
                      : std::snprintf(at, static_cast<std::size_t>(end - at), ",");
  at += n > 0 ? n : 0;
}

}  // namespace

std::string keepDirectory() { return app.saveDirectory != nullptr ? app.saveDirectory : "."; }

void requestKeep() { wanted = true; }
bool keepRequested() { return wanted; }

// The fields must keep the order of kKeptFramesHeader, eleven columns in all; change both
// together.
void keptFrameLine(char* out, std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  char* at = out;
  const char* end = out + size;
  const double file = shownFileSeconds();
  if (file >= 0.0) field(at, end, true, "%.3f,file", file);
  else field(at, end, true, "%.3f,back", -shownSecondsBack());
  const double f0 = shownF0();
  field(at, end, f0 > 0.0, ",%.1f", f0);
  const ShownFormants& formants = shownFormants();
  for (int i = 0; i < 3; ++i) {
    field(at, end, i < formants.count, ",%.0f", formants.frequency[i]);
    field(at, end, i < formants.count, ",%.0f", formants.bandwidth[i]);
  }
  field(at, end, true, ",%.0f", static_cast<double>(shownFrame.frame.order));
  field(at, end, true, ",%.6g", static_cast<double>(shownFrame.frame.gain));
}

bool keepPicture(Canvas& canvas, int width, int height) {
  // Lowered before anything can fail, so one key press makes one attempt.
  wanted = false;
  const std::string dir = keepDirectory();
  std::string png;
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    // Three digits are a minimum: 7 gives 007, 1000 gives 1000.
    std::snprintf(name, sizeof name, "/vokari-%03d.png", n);
    png = dir + name;
    if (!exists(png)) break;
  }
  // A width or height of zero or less makes the buffer empty, which the next test turns into a
  // failure.
  std::vector<std::uint8_t> pixels(3 * static_cast<std::size_t>(width > 0 ? width : 0) *
                                   static_cast<std::size_t>(height > 0 ? height : 0));
  if (pixels.empty() || !canvas.readPixels(width, height, pixels.data())) {
    std::fputs("vokari: cannot save: the window's pixels cannot be read\n", stderr);
    return false;
  }
  std::string error;
  if (!writePngFile(png, width, height, pixels.data(), error)) {
    std::fprintf(stderr, "vokari: cannot save '%s': %s\n", png.c_str(), error.c_str());
    return false;
  }
  const std::string csv = dir + "/" + kKeptFramesFile;
  // Must be asked before fopen, since append mode creates the file and the header would then never
  // be written.
  const bool fresh = !exists(csv);
  std::FILE* f = std::fopen(csv.c_str(), "a");
  char line[256];
  keptFrameLine(line, sizeof line);
  const bool written = f && (!fresh || std::fprintf(f, "%s\n", kKeptFramesHeader) > 0) &&
                       std::fprintf(f, "%s\n", line) > 0;
  // Kept now because fclose may change errno before the message is printed.
  const int failure = errno;
  // Buffered text may reach the disk only on closing, so a failed close counts as a failed write.
  if (f && std::fclose(f) != 0) {
    std::fprintf(stderr, "vokari: saved %s; cannot write '%s': %s\n", png.c_str(), csv.c_str(), std::strerror(errno));
    return false;
  }
  if (!written) {
    std::fprintf(stderr, "vokari: saved %s; cannot write '%s': %s\n", png.c_str(), csv.c_str(), std::strerror(failure));
    return false;
  }
  std::fprintf(stderr, "vokari: saved %s and a line in %s\n", png.c_str(), csv.c_str());
  return true;
}

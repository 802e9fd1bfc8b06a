/*
 * Turns the text of one window option into a WindowLength that holds either samples or seconds,
 * never both. The text is first checked as a plain number, then converted by the strict readers
 * and held against the bounds, and window is assigned only on success.
 */
#include "state/window_option.h"

#include <cstring>

#include "state/strict_number.h"

namespace {

// Digits with at most one point (at least one digit): the plain numbers a window takes.
bool plainNumber(const char* text, std::size_t length) {
  int digits = 0, points = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= '0' && text[i] <= '9') ++digits;
    else if (text[i] == '.') ++points;
    else return false;
  }
  return digits > 0 && points <= 1;
}

}  // namespace

bool readWindowOption(const char* text, WindowLength& window, std::string& error) {
  const std::string given = std::string("--window=") + text;
  const std::string what = ": the window must be a number of samples from " + std::to_string(kMinWindow) + " to " +
                           std::to_string(kMaxWindow) + " or a duration from 5ms to 170ms (e.g. --window=2048 or "
                           "--window=46ms)";
  const std::size_t length = std::strlen(text);
  // The length test keeps a bare "ms" from counting as a duration; it then fails as a plain
  // number.
  const bool ms = length > 2 && std::strcmp(text + length - 2, "ms") == 0;
  const std::string number(text, ms ? length - 2 : length);
  if (!plainNumber(number.c_str(), number.size())) {
    error = given + what;
    return false;
  }
  if (ms) {
    double v = 0.0;
    if (!readStrictDecimal(number.c_str(), v) || v < kMinWindowMs || v > kMaxWindowMs) {
      error = given + what;
      return false;
    }
    window = WindowLength{0, v / 1000.0};
    return true;
  }
  long v = 0;
  // Nine digits stay below 2^31, so the value fits a long of any size before the bounds are
  // checked.
  if (number.find('.') != std::string::npos || number.size() > 9 || !readStrictWhole(number.c_str(), v) ||
      v < kMinWindow || v > kMaxWindow) {
    error = given + what;
    return false;
  }
  window = WindowLength{static_cast<int>(v), 0.0};
  return true;
}

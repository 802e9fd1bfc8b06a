/*
 * Checks the shape of a number character by character before strtol or strtod converts it, so the
 * blanks, hexadecimal and "inf" they accept never reach them.
 */
#include "state/strict_number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool readStrictWhole(const char* text, long& value) {
  if (text == nullptr) return false;
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  if (!isDigit(*p)) return false;
  while (isDigit(*p)) ++p;
  if (*p != '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // strtol reports a number beyond a long through errno and returns the nearest limit, which must
  // not be taken as the value.
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

bool readStrictDecimal(const char* text, double& value) {
  if (text == nullptr) return false;
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (isDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (isDigit(*p)) ++p, ++digits;
  }
  // Digits on either side of the point count, so "5." and ".5" pass and "." fails.
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
  }
  if (*p != '\0') return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // ERANGE also flags a result too small to be normal; only an overflow is refused.
  if (*end != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

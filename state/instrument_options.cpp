/*
 * Parses the text of four options, each reader storing its value only after its checks have
 * passed, so a refused text leaves the caller's setting as it was and fills `error` with the
 * option and the rule.
 */
#include "state/instrument_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "state/strict_number.h"

namespace {

// Rebuilds the option for the message: "gain" and "abc" give "--gain=abc".
std::string given(const char* name, const char* text) {
  return std::string("--") + name + "=" + text;
}

}  // namespace

bool readExcitationOption(const char* text, bool& instrument, std::string& error) {
  if (std::strcmp(text, "instrument") == 0) {
    instrument = true;
    return true;
  }
  if (std::strcmp(text, "classic") == 0) {
    instrument = false;
    return true;
  }
  error = given("excitation", text) + ": the excitation must be 'instrument' or 'classic'";
  return false;
}

bool readVoicesOption(const char* text, int& voices, std::string& error) {
  long v = 0;
  // The range is tested on the long before it is narrowed to int, so a number too large for an int
  // is refused rather than changed by the cast.
  if (!readStrictWhole(text, v) || v < kMinVoices || v > kMaxVoicesOption) {
    error = given("voices", text) + ": the number of voices must be a whole number from 1 to 16";
    return false;
  }
  voices = static_cast<int>(v);
  return true;
}

bool readGainOption(const char* text, float& gainDb, std::string& error) {
  double v = 0.0;
  if (!readStrictDecimal(text, v)) {
    error = given("gain", text) + ": the gain must be a number of decibels (e.g. --gain=6 or --gain=-3.5)";
    return false;
  }
  // Both ends are allowed: -60 passes and 60.5 does not.
  if (std::fabs(v) > kMaxGainDb) {
    error = given("gain", text) + ": the gain must be from -60 to 60 dB";
    return false;
  }
  gainDb = static_cast<float>(v);
  return true;
}

bool readConsonantsOption(const char* text, int& consonants, std::string& error) {
  if (std::strcmp(text, "on") == 0) {
    consonants = 1;
    return true;
  }
  if (std::strcmp(text, "off") == 0) {
    consonants = 0;
    return true;
  }
  error = given("consonants", text) + ": consonants must be 'on' or 'off'";
  return false;
}

// Sample-rate conversion of a whole sound with libsamplerate (the one file that knows the
// library): the external carrier of vokari-render, brought to the voice's rate.
#pragma once

#include <string>
#include <vector>

// `in` at `fromRate` Hz becomes `out` at `toRate` Hz (both > 0; the same rate copies).
// False with `error` set to the library's reason. Allocates; set-up time only.
bool resampleSound(const std::vector<float>& in, int fromRate, int toRate, std::vector<float>& out,
                   std::string& error);

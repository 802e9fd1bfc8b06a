// Writing a picture as a PNG file (libpng): the one place that knows the library.
#pragma once

#include <cstdint>
#include <string>

// Writes width x height RGB pixels (rows top first, 3 bytes a pixel) to `path` as an
// 8-bit RGB PNG, replacing any file there. False with the reason in `error` when it
// cannot (the file is then removed). Allocates. Any thread.
bool writePngFile(const std::string& path, int width, int height, const std::uint8_t* rgb, std::string& error);

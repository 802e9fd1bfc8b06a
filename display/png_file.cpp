/*
 * Encodes RGB rows into a file through libpng and deletes the file if encoding or closing fails.
 * Errors leave libpng by a jump back to setjmp, so the cleanup sits after both branches and runs
 * on either path.
 */
#include "display/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// libpng reports errors by longjmp; the message is kept for the caller first.
void onPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  // libpng requires that its error handler does not return.
  png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePngFile(const std::string& path, int width, int height, const std::uint8_t* rgb, std::string& error) {
  if (width < 1 || height < 1) {
    error = "no picture";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
      png_write_row(png, const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * 3 * static_cast<std::size_t>(width)));
    png_write_end(png, info);
  } else {
    // Reached when a libpng structure could not be created, or by the jump from onPngError.
    ok = false;
    if (error.empty()) error = "cannot encode the picture";
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing flushes buffered bytes, so a full disk may show up only here; an earlier error keeps
  // its own message.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) std::remove(path.c_str());
  return ok;
}

/*
 * Mutes library output in two ways: handlers that drop messages, and a scoped swap of the standard
 * error descriptor.
 */
#include "audio/quiet_libraries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <alsa/asoundlib.h>
#include <jack/jack.h>

namespace {

void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silentJackMessage(const char*) {}

}  // namespace

void quietAudioLibraries() {
  snd_lib_error_set_handler(silentAlsaError);
  jack_set_error_function(silentJackMessage);
  jack_set_info_function(silentJackMessage);
}

SilencedStandardError::SilencedStandardError() {
  // Text buffered so far goes out before the swap, or it would land in /dev/null.
  std::fflush(stderr);
  std::cerr.flush();
  saved_ = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
}

SilencedStandardError::~SilencedStandardError() {
  std::cerr.flush();
  // No saved copy means the constructor redirected nothing.
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

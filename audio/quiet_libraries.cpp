#include "audio/quiet_libraries.h"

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

// Keeps the audio libraries' own diagnostics off the terminal. On a machine without a
// sound card or a JACK server, ALSA prints dozens of configuration lines ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'" ...) and libjack a handful of
// connection lines before vokari's own messages say what is wrong; those lines tell a
// user nothing the program's lines do not.
#pragma once

// Installs silent error handlers in ALSA (snd_lib_error_set_handler) and libjack
// (jack_set_error_function, jack_set_info_function). Call once on the main thread
// before the first RtAudio or RtMidi object exists; idempotent. The messages of RtAudio
// and RtMidi themselves (their warnings and the text of their errors) are untouched.
void quietAudioLibraries();

// Standard error sent to /dev/null for as long as it lives: for a library call that
// writes to std::cerr itself (RtAudio's probe of PulseAudio in its constructor, "pa_context_connect() failed").
// Main thread, no other thread writing meanwhile; not for the audio thread.
class SilencedStandardError {
 public:
  SilencedStandardError();
  ~SilencedStandardError();
  SilencedStandardError(const SilencedStandardError&) = delete;
  SilencedStandardError& operator=(const SilencedStandardError&) = delete;

 private:
  int saved_ = -1;
};

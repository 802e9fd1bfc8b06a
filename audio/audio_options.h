// The settings a stream is opened with, as the program read them from its command line:
// plain values, passed to the backend that opens the stream (nothing in audio/ reads the
// program's state).
#pragma once

#include <string>

// The sound-server interface the stream is opened on (--api=).
enum class AudioApi { Any, Jack, Pulse, Alsa };

struct AudioOptions {
  unsigned sampleRate = 22050;   // the rate asked (--srate<N>, or the default)
  bool sampleRateGiven = false;  // --srate was given: a JACK server at another rate is refused
  AudioApi api = AudioApi::Any;
  // The devices by index or by a part of their name (--input=, --output=); empty: the
  // defaults.
  std::string inputDevice;
  std::string outputDevice;
  std::string clientName = "vokari";  // --name=: the JACK client's name, Pulse's stream name
  bool autoConnect = true;            // JACK: connect to the physical ports at start (--no-connect)
  int inputChannels = 1;              // 2 with --carrier
  int outputChannels = 1;
};

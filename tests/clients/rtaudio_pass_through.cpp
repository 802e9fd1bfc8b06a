// rtaudio_pass_through RATE BLOCK SECONDS: a duplex RtAudio stream opened the way vokari
// opens its own (default devices, one float channel each way, client name "vokari"), whose
// callback plays back what it was handed. Measures the audio library's own input-to-output
// delay, so a test can tell it apart from vokari's. Exit 0 after SECONDS, 1 if the stream
// cannot be opened.
#include <RtAudio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
int passThrough(void* out, void* in, unsigned int frames, double, RtAudioStreamStatus, void*) {
  if (in != nullptr)
    std::memcpy(out, in, frames * sizeof(float));
  else
    std::memset(out, 0, frames * sizeof(float));
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: rtaudio_pass_through RATE BLOCK SECONDS\n");
    return 2;
  }
  try {
    RtAudio audio;
    RtAudio::StreamParameters output, input;
    output.deviceId = audio.getDefaultOutputDevice();
    output.nChannels = 1;
    input.deviceId = audio.getDefaultInputDevice();
    input.nChannels = 1;
    RtAudio::StreamOptions options;
    options.numberOfBuffers = 2;
    options.streamName = "vokari";
    unsigned int frames = static_cast<unsigned>(std::atoi(argv[2]));
    audio.openStream(&output, &input, RTAUDIO_FLOAT32, static_cast<unsigned>(std::atoi(argv[1])),
                     &frames, passThrough, nullptr, &options);
    audio.startStream();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(std::atof(argv[3]) * 1000)));
    audio.stopStream();
    audio.closeStream();
  } catch (const RtAudioError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

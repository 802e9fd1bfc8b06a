// Fuzz target: the files vokari-render reads. The first byte chooses the reader, the rest
// is the file: a sound file through libsndfile (opened and read to its end, mixed to
// mono, every sample finite once guarded), or a standard MIDI file (its note-off, note-on
// and pitch-bend events). Any bytes must give a clean refusal in one line or well-formed
// results, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/sample_guard.h"
#include "render/midi_file_events.h"
#include "render/sound_file.h"

namespace {

// The file lives in memory; the readers open it by name through /proc.
int scratchFd() {
  static const int fd = memfd_create("fuzz_render_files", 0);
  return fd;
}

const std::string& scratchFile() {
  static const std::string path = "/proc/self/fd/" + std::to_string(scratchFd());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || scratchFd() < 0) return 0;
  const bool midi = data[0] & 1;
  if (ftruncate(scratchFd(), 0) != 0) return 0;
  if (size > 1 && pwrite(scratchFd(), data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) return 0;
  std::string error;
  if (midi) {
    std::vector<TimedMidiMessage> events;
    if (loadMidiFileEvents(scratchFile(), 22050.0, events, error)) {
      for (std::size_t i = 0; i < events.size(); ++i) {
        const unsigned kind = (events[i].message >> 4) & 0xF;
        if (kind != 0x8 && kind != 0x9 && kind != 0xE) std::abort();
        if (events[i].sample < 0 || (i > 0 && events[i].sample < events[i - 1].sample)) std::abort();
      }
    } else if (error.empty() || error.find('\n') != std::string::npos) {
      std::abort();
    }
  } else {
    SoundFileReader reader;
    if (reader.open(scratchFile(), error)) {
      if (reader.sampleRate() <= 0 || reader.channels() <= 0) std::abort();
      std::vector<float> mono(1024);
      std::int64_t total = 0;
      // A header may announce far more frames than the file holds: read what is there.
      for (int n; (n = reader.readMono(mono.data(), 1024)) > 0 && total < (1 << 22);) {
        total += n;
        replaceWildSamples(mono.data(), static_cast<std::size_t>(n));
        if (!allFinite(mono.data(), static_cast<std::size_t>(n))) std::abort();
      }
    } else if (error.empty()) {
      std::abort();
    }
  }
  return 0;
}

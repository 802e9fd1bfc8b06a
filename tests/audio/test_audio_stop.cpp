// stopAudio, the stop every exit makes: it stops the backend stopAudioOnExit named on a
// thread of its own and waits for it, so that what the stop did is there when the exit
// goes on to free what the stream used; from its start any callback plays silence; a
// second call does nothing. The backend's stop writes plain (not atomic) members and the
// test reads them after stopAudio returns with nothing else ordering the two threads, so
// under ThreadSanitizer a stop whose end is handed over without ordering races there.
// One process per run of these: the silence lasts until the process ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/audio_device.h"
#include "audio/stream_callback.h"

namespace {

class FakeBackend : public AudioBackend {
 public:
  bool open(const AudioOptions&, unsigned, AudioGrant&, std::string&) override { return true; }
  bool start(std::string&) override { return true; }
  void stop() override {
    ++stops;  // on stopAudio's stop thread
    closed = true;
  }
  bool lost() override { return false; }
  bool reopen(unsigned, AudioGrant&) override { return false; }
  bool restart() override { return false; }
  unsigned deviceRate(unsigned& changes) override {
    changes = 0;
    return 0;
  }
  const char* name() const override { return "fake"; }
  unsigned interfaceDelay(unsigned, bool) const override { return 0; }

  int stops = 0;        // not atomic on purpose
  bool closed = false;  // not atomic on purpose
};

class Doubler : public BlockProcessor {
 public:
  void processBlock(const float* input, const float*, float* output, unsigned frames) override {
    for (unsigned i = 0; i < frames; ++i) output[i] = 2.0f * input[i];
  }
};

TEST(AudioStop, TheExitSeesTheStopDoneAndCallbacksPlaySilenceFromThen) {
  static FakeBackend backend;  // lives until the process ends, as stopAudioOnExit asks
  Doubler doubler;
  setBlockProcessor(&doubler);
  std::vector<float> block(64, 0.25f);
  audioCallback(block.data(), 64, nullptr);
  EXPECT_EQ(block[0], 0.5f);  // before the stop the processor plays

  stopAudioOnExit(backend);
  EXPECT_EQ(backend.stops, 0);  // naming the backend stops nothing yet
  stopAudio();
  EXPECT_TRUE(backend.closed);
  EXPECT_EQ(backend.stops, 1);

  std::fill(block.begin(), block.end(), 0.25f);
  audioCallback(block.data(), 64, nullptr);
  EXPECT_EQ(block, std::vector<float>(64, 0.0f));

  stopAudio();  // the exit's own call after an orderly stop: nothing more
  EXPECT_EQ(backend.stops, 1);
  setBlockProcessor(nullptr);
}

}  // namespace

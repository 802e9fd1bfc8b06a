// The audio libraries' own diagnostics stay off standard error once quietAudioLibraries()
// ran. Each case first provokes the library's noise without it, so the case shows that
// the fixture really makes the library talk.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <string>

#include "audio/quiet_libraries.h"
#include "tests/support/capture_stderr.h"

namespace {

// Opens a PCM on a card number no machine has: ALSA reports the missing card.
std::string openMissingAlsaCard() {
  CaptureStderr capture;
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "hw:77,0", SND_PCM_STREAM_CAPTURE, 0) == 0) snd_pcm_close(pcm);
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, "hw:77", 0) == 0) snd_ctl_close(ctl);
  return capture.text();
}

// Connects to a JACK server name nobody runs, without starting one.
std::string openMissingJackServer() {
  CaptureStderr capture;
  jack_status_t status{};
  jack_client_t* client =
      jack_client_open("vokari-quiet-test", JackOptions(JackNoStartServer | JackServerName),
                       &status, "vokari-no-such-server-4711");
  if (client) jack_client_close(client);
  return capture.text();
}

}  // namespace

TEST(QuietLibraries, AlsaAndJackPrintNothingOnceQuieted) {
  const std::string alsaNoise = openMissingAlsaCard();
  const std::string jackNoise = openMissingJackServer();
  ASSERT_NE(alsaNoise.find("ALSA lib"), std::string::npos) << alsaNoise;
  ASSERT_NE(jackNoise.find("server"), std::string::npos) << jackNoise;

  quietAudioLibraries();
  quietAudioLibraries();  // a second call changes nothing
  EXPECT_EQ(openMissingAlsaCard(), "");
  EXPECT_EQ(openMissingJackServer(), "");
}

#include "audio/alsa_device.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/alsa_pacer.h"
#include "audio/rtaudio_device_list.h"
#include "audio/sample_fifo.h"
#include "audio/stream_callback.h"
#include "state/limits.h"

namespace {


using Clock = std::chrono::steady_clock;

// The device's own fragments: a quarter of a block, and no more than 256 frames, so a
// captured block is complete soon after its last sample and the playback's room is known
// as finely (longer fragments make ALSA's pulse plugin hold more on both sides).
constexpr unsigned kFragmentsPerBlock = 4;
constexpr unsigned kLongestFragment = 256;
// Both buffers are asked to hold this many blocks: the capture rides out a late thread,
// the playback takes the cushion and a block on top without a write ever blocking.
constexpr unsigned kBufferBlocks = 8;
// The longest the thread sleeps between two looks when no capture arrives.
constexpr int kLookMs = 4;

// A failed read, write or look: recovered silently when it is an under- or overrun or a
// suspend; false when nothing mends it.
bool recover(snd_pcm_t* pcm, int error) {
  if (error == -EAGAIN) return true;
  return snd_pcm_recover(pcm, error, 1) >= 0;
}

// The PCM name of ALSA device number `index` as RtAudio's ALSA interface numbers them
// (every PCM device of every card, "hw:C,D", in the library's order, then "default"), so
// --list-devices and --input/--output agree. "" when there is no such device.
std::string alsaPcmName(unsigned index) {
  unsigned n = 0;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    char name[32];
    std::snprintf(name, sizeof name, "hw:%d", card);
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, name, SND_CTL_NONBLOCK) < 0) continue;
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
      if (n++ == index) {
        snd_ctl_close(ctl);
        std::snprintf(name, sizeof name, "hw:%d,%d", card, device);
        return name;
      }
    }
    snd_ctl_close(ctl);
  }
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, "default", 0) == 0) {
    snd_ctl_close(ctl);
    if (n == index) return "default";
  }
  return "";
}

// The ALSA PCM for one side: ALSA's "default" (what the user's configuration routes, a
// sound server's plugin included), or the device `wanted` names in RtAudio's numbering of
// ALSA devices, as --list-devices prints them. False with its line.
bool alsaPcm(const std::string& wanted, bool capture, std::string& pcm, std::string& error) {
  if (wanted.empty()) {
    pcm = "default";
    return true;
  }
  unsigned index = 0;
  try {
    RtAudio rt(RtAudio::LINUX_ALSA);
    rt.showWarnings(false);
    if (!rtAudioDevice(rt, wanted, capture, index, error)) return false;
  } catch (const RtAudioError& e) {
    error += std::string(e.what()) + "\n";
    return false;
  }
  pcm = alsaPcmName(index);
  if (pcm.empty()) error += "vokari: ALSA has no device number " + std::to_string(index) + "\n";
  return !pcm.empty();
}

}  // namespace

// The two PCMs, the stream's thread and what it shares with the set-up thread.
struct AlsaDevice::Stream {
  snd_pcm_t* capture = nullptr;
  snd_pcm_t* playback = nullptr;
  unsigned block = 0;
  int inChannels = 1, outChannels = 1;
  unsigned rate = 0;
  snd_pcm_sframes_t playbackBuffer = 0;  // frames

  SampleFifo captured;
  AlsaPacer pacer;
  // Scratch, sized at open: one captured block (interleaved), the block the stream callback works
  // on, the block to play (interleaved), a block of zeros.
  std::vector<float> inFrames, exchangeBlock, outFrames, zeros;

  std::thread worker;
  std::atomic<bool> stopping{false};
  std::atomic<bool> lost{false};

  // Sets up one PCM. False with the reason in `why`; `fewerChannels` then holds the most
  // channels the device has when it has fewer than asked for (0 otherwise).
  bool configure(snd_pcm_t* pcm, int channels, bool isCapture, std::string& why, unsigned& fewerChannels) {
    fewerChannels = 0;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int e = snd_pcm_hw_params_any(pcm, hw);
    if (e >= 0) e = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (e >= 0) e = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT);
    if (e < 0) {
      why = std::string("no 32-bit float samples: ") + snd_strerror(e);
      return false;
    }
    if (snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(channels)) < 0) {
      snd_pcm_hw_params_get_channels_max(hw, &fewerChannels);
      why = "no " + std::to_string(channels) + "-channel stream";
      return false;
    }
    if (snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) < 0) {
      why = "no stream at " + std::to_string(rate) + " Hz";
      return false;
    }
    snd_pcm_uframes_t period = std::clamp(block / kFragmentsPerBlock, 16u, kLongestFragment);
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
    snd_pcm_uframes_t buffer = static_cast<snd_pcm_uframes_t>(block) * kBufferBlocks;
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if ((e = snd_pcm_hw_params(pcm, hw)) < 0) {
      why = snd_strerror(e);
      return false;
    }
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    if (!isCapture) playbackBuffer = static_cast<snd_pcm_sframes_t>(buffer);
    // The playback must take the cushion and a block on top (a device whose buffer is fixed
    // and short, dmix's for one, may grant less than asked); the capture is read as it comes.
    if (!isCapture && buffer < static_cast<snd_pcm_uframes_t>(block + pacer.prefill())) {
      why = "a buffer of " + std::to_string(buffer) + " frames is too short for blocks of " + std::to_string(block);
      return false;
    }
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    // The capture starts when the stream does. The playback starts itself once it holds
    // the cushion; ALSA's pulse plugin makes this its prebuffer, so after the server ran
    // dry it plays again as soon as a cushion is back, not only when the buffer is full.
    snd_pcm_sw_params_set_start_threshold(pcm, sw, isCapture ? buffer : pacer.prefill());
    snd_pcm_sw_params_set_stop_threshold(pcm, sw, buffer);
    if ((e = snd_pcm_sw_params(pcm, sw)) < 0) {
      why = snd_strerror(e);
      return false;
    }
    return true;
  }

  bool openOne(snd_pcm_t*& pcm, const std::string& name, bool isCapture, int channels, std::string& error) {
    const char* side = isCapture ? "capture" : "playback";
    int e = snd_pcm_open(&pcm, name.c_str(), isCapture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                         SND_PCM_NONBLOCK);
    if (e < 0) {
      pcm = nullptr;
      error += "vokari: ALSA cannot open '" + name + "' for " + side + ": " + snd_strerror(e) + "\n";
      return false;
    }
    std::string why;
    unsigned fewer = 0;
    if (!configure(pcm, channels, isCapture, why, fewer)) {
      if (isCapture && channels > 1 && fewer > 0 && fewer < static_cast<unsigned>(channels))
        error += "vokari: --carrier needs a second input channel; the capture device has " + std::to_string(fewer) +
                 "\n";
      else
        error += "vokari: ALSA's '" + name + "' refuses the " + side + " stream: " + why + "\n";
      snd_pcm_close(pcm);
      pcm = nullptr;
      return false;
    }
    return true;
  }

  // Reads what the capture has into the store (the oldest frames make way when it is
  // full). False when the capture has failed for good.
  bool readCapture() {
    for (int round = 0; round < 16; ++round) {
      snd_pcm_sframes_t avail = snd_pcm_avail_update(capture);
      if (avail < 0) {
        if (!recover(capture, static_cast<int>(avail))) return false;
        if (avail == -EAGAIN) return true;
        snd_pcm_start(capture);
        return true;
      }
      if (avail == 0) return true;
      if (captured.space() == 0) captured.drop(block);
      std::size_t room = 0;
      float* to = captured.writeArea(room);
      const snd_pcm_uframes_t want = std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(avail), room);
      const snd_pcm_sframes_t got = snd_pcm_readi(capture, to, want);
      if (got < 0) {
        if (!recover(capture, static_cast<int>(got))) return false;
        if (got != -EAGAIN) snd_pcm_start(capture);
        return true;
      }
      captured.commit(static_cast<std::size_t>(got));
      pacer.noteCapture(static_cast<std::size_t>(got));
    }
    return true;
  }

  // Writes one block of interleaved frames; a short write is finished in the next rounds.
  // False when the playback has failed for good; `xrun` set when it ran dry and was
  // prepared again (it restarts with a new cushion).
  bool writeBlock(const float* frames, bool& xrun) {
    snd_pcm_uframes_t left = block;
    for (int round = 0; left > 0 && round < 8; ++round) {
      const snd_pcm_sframes_t put = snd_pcm_writei(playback, frames, left);
      if (put == -EAGAIN) {
        snd_pcm_wait(playback, kLookMs);
        continue;
      }
      if (put < 0) {
        if (!recover(playback, static_cast<int>(put))) return false;
        xrun = true;
        return true;
      }
      left -= static_cast<snd_pcm_uframes_t>(put);
      frames += static_cast<std::size_t>(put) * static_cast<std::size_t>(outChannels);
    }
    return true;
  }

  // One block through the stream callback: the oldest captured block in, its answer out.
  bool callBack(bool& xrun) {
    captured.pop(inFrames.data(), block);
    float* buffer = exchangeBlock.data();
    if (inChannels == 1) {
      std::memcpy(buffer, inFrames.data(), block * sizeof(float));
    } else {
      // The voice on the first channel, the carrier (--carrier) on the second.
      float* carrier = carrierCapture();
      for (unsigned i = 0; i < block; ++i) {
        buffer[i] = inFrames[static_cast<std::size_t>(i) * inChannels];
        carrier[i] = inFrames[static_cast<std::size_t>(i) * inChannels + 1];
      }
    }
    audioCallback(buffer, block, nullptr);
    if (outChannels == 1) return writeBlock(buffer, xrun);
    for (unsigned i = 0; i < block; ++i)
      for (int c = 0; c < outChannels; ++c) outFrames[static_cast<std::size_t>(i) * outChannels + c] = buffer[i];
    return writeBlock(outFrames.data(), xrun);
  }

  // The playback's cushion of silence, written before the first callback; the playback
  // starts itself once it holds it.
  bool startPlayback() {
    std::size_t left = pacer.prefill();
    for (int round = 0; left > 0 && round < 64 && !stopping.load(std::memory_order_acquire); ++round) {
      const snd_pcm_uframes_t n = std::min<std::size_t>(left, block);
      const snd_pcm_sframes_t put = snd_pcm_writei(playback, zeros.data(), n);
      if (put == -EAGAIN) {
        snd_pcm_wait(playback, kLookMs);
        continue;
      }
      if (put < 0) {
        if (!recover(playback, static_cast<int>(put))) return false;
        continue;
      }
      left -= static_cast<std::size_t>(put);
    }
    if (snd_pcm_state(playback) == SND_PCM_STATE_PREPARED) snd_pcm_start(playback);
    return true;
  }

  void run() {
    pollfd fds[16];
    const int count = std::clamp(snd_pcm_poll_descriptors(capture, fds, 16), 0, 16);
    bool playing = false;
    Clock::time_point last = Clock::now();
    const double framesPerTick = static_cast<double>(rate) * Clock::period::num / Clock::period::den;
    while (!stopping.load(std::memory_order_acquire)) {
      poll(fds, static_cast<nfds_t>(count), kLookMs);
      unsigned short events = 0;
      snd_pcm_poll_descriptors_revents(capture, fds, static_cast<unsigned>(count), &events);
      if (!readCapture()) break;
      if (!playing) {
        if (captured.size() < block) continue;
        // Start on the newest block: what waited while the playback was down is stale.
        captured.drop(captured.size() - block);
        if (!startPlayback()) break;
        pacer.restart();
        playing = true;
        last = Clock::now() - std::chrono::seconds(1);
      }
      bool failed = false, xrun = false;
      for (int round = 0; round < 4 && !failed && !xrun; ++round) {
        // What the playback still holds: what it has not passed on to the server yet. Not
        // the device's delay: the pulse plugin's runs on while the server stalls, and
        // PipeWire's plugin adds to it a share of the server's cycle that grows a little
        // each cycle, so a callback paced on it comes later and later and finally after the
        // cycle it was due for (a block more of delay each time, and a playback holding less
        // than a cycle, which that plugin does not play at all).
        const snd_pcm_sframes_t room = snd_pcm_avail(playback);  // synchronised with the device
        const snd_pcm_sframes_t queued = playbackBuffer - room;
        if (room < 0) {
          failed = !recover(playback, static_cast<int>(room));
          xrun = !failed;
          break;
        }
        const auto since = static_cast<std::size_t>(static_cast<double>((Clock::now() - last).count()) * framesPerTick);
        const AlsaStep step = pacer.next(captured.size(), static_cast<std::size_t>(std::max<snd_pcm_sframes_t>(queued, 0)), since);
        if (step == AlsaStep::Wait) break;
        if (step == AlsaStep::DropBlock) {
          captured.drop(block);
          continue;
        }
        last = Clock::now();
        if (step == AlsaStep::Silence) {
          failed = !writeBlock(zeros.data(), xrun);
        } else {
          failed = !callBack(xrun);
          captured.drop(pacer.trimAfterCallback(captured.size()));
        }
        break;
      }
      if (failed) break;
      if (xrun) playing = false;  // prepared again: a new cushion with the next block
    }
    if (!stopping.load(std::memory_order_acquire)) lost.store(true, std::memory_order_release);
  }

  AudioOptions options;

  bool open(const std::string& capturePcm, const std::string& playbackPcm, unsigned asked, std::string& error) {
    close();
    lost.store(false, std::memory_order_release);
    block = asked;
    rate = options.sampleRate;
    inChannels = std::max(options.inputChannels, 1);
    outChannels = std::max(options.outputChannels, 1);
    if (block == 0 || block > static_cast<unsigned>(kMaxFrameSize) || rate == 0) return false;
    pacer = AlsaPacer(pacingForBlock(block));
    if (!openOne(capture, capturePcm, true, inChannels, error) ||
        !openOne(playback, playbackPcm, false, outChannels, error)) {
      close();
      return false;
    }
    const AlsaPacing& p = pacer.pacing();
    captured.init(p.block + p.backlog + 2 * static_cast<std::size_t>(block), static_cast<std::size_t>(inChannels));
    inFrames.assign(static_cast<std::size_t>(block) * inChannels, 0.0f);
    exchangeBlock.assign(block, 0.0f);
    outFrames.assign(static_cast<std::size_t>(block) * outChannels, 0.0f);
    zeros.assign(static_cast<std::size_t>(block) * outChannels, 0.0f);
    return true;
  }

  bool start(std::string& error) {
    if (capture == nullptr || playback == nullptr || worker.joinable()) return false;
    captured.clear();
    int e = snd_pcm_prepare(capture);
    if (e >= 0) e = snd_pcm_start(capture);
    if (e < 0) {
      error += std::string("vokari: ALSA does not start the capture: ") + snd_strerror(e) + "\n";
      return false;
    }
    stopping.store(false, std::memory_order_release);
    worker = std::thread([this] { run(); });
    return true;
  }

  void close() {
    stopping.store(true, std::memory_order_release);
    if (worker.joinable()) worker.join();
    if (capture != nullptr) {
      snd_pcm_drop(capture);
      snd_pcm_close(capture);
      capture = nullptr;
    }
    if (playback != nullptr) {
      snd_pcm_drop(playback);
      snd_pcm_close(playback);
      playback = nullptr;
    }
  }
};

AlsaDevice::AlsaDevice() : stream_(std::make_unique<Stream>()) {}

AlsaDevice::~AlsaDevice() { stream_->close(); }

bool AlsaDevice::open(const AudioOptions& options, unsigned block, AudioGrant& grant, std::string& error) {
  stream_->options = options;
  std::string capturePcm, playbackPcm;
  if (!alsaPcm(options.inputDevice, true, capturePcm, error) || !alsaPcm(options.outputDevice, false, playbackPcm, error) ||
      !stream_->open(capturePcm, playbackPcm, block, error))
    return false;
  grant.block = stream_->block;
  grant.rate = stream_->rate;
  grant.notice.clear();
  return true;
}

bool AlsaDevice::start(std::string& error) { return stream_->start(error); }

void AlsaDevice::stop() { stream_->close(); }

bool AlsaDevice::lost() { return stream_->lost.load(std::memory_order_acquire); }

bool AlsaDevice::reopen(unsigned block, AudioGrant& grant) {
  stream_->close();
  std::string ignored;
  return open(stream_->options, block, grant, ignored);
}

bool AlsaDevice::restart() {
  std::string ignored;
  return stream_->start(ignored);
}

unsigned AlsaDevice::deviceRate(unsigned& changes) {
  changes = 0;
  return stream_->rate;
}

unsigned AlsaDevice::interfaceDelay(unsigned granted, bool overlapAdd) const {
  const AlsaPacing p = pacingForBlock(granted);
  // The cushion the playback holds when a block is written, and what the capture's
  // fragments and the server's own buffering add, as measured through ALSA's pulse
  // plugin: half a block with overlap-add, a whole one in direct mode (139.3 ms and
  // 209.0 ms in all at 22050 Hz).
  return static_cast<unsigned>(p.target + (overlapAdd ? p.block / 2 : p.block));
}

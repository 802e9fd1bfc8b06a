// load_client: a libjack client that keeps vokari busy for the load, soak and fault runs.
// It plays a speech file in a loop into "vokari:inport 0", records "vokari:outport 0",
// counts the played blocks that are all zero (the callback's silence), counts the
// server's xruns, and sends MIDI messages from a port of its own, which vokari's MIDI
// input (JACK MIDI device 0) connects to when 'm' is pressed.
//
//   load_client --speech FILE [options]
//     --seconds S          stop after S seconds (default: run until SIGTERM / SIGINT)
//     --midi-rate R        MIDI messages a second (default 0: the port exists, stays quiet)
//     --midi-pattern P     "play": legato notes (each note-off 0x80 after the next
//                          note-on, so one note is always held) and bends; "flood": any
//                          short message on any channel (timing clock too), but no
//                          release (no note-off, no note-on of velocity 0)
//     --flood-seconds S    with "flood": stop flooding after S seconds, then send the wheel
//                          centre and one note-on of --final-note (default 76) velocity 100
//     --drop-midi-after S  unregister the MIDI port after S seconds (the device vanishes)
//     --record FILE        write the recorded output (float32, native order) at the end
//     --status-every S     a status line on stderr every S seconds
//     --noise-floor A      white noise of peak A added to the speech (default 1e-5), so
//                          that no input block is digital silence
//     --input KIND         "normal" (default): the speech as it is; "overload": the speech
//                          30 times as loud (+30 dB) and clipped at full scale, as from a
//                          hot microphone on a clipping interface
//     --sent FILE          write what was played into vokari (float32, native order), up
//                          to the first 60 s, at the end
//     --pitch-window S     at the end, print the period (in samples) of the last S seconds
//                          of the recording, found by autocorrelation
// Silent blocks are counted from SIGUSR1 (the caller's "start-up is over") to SIGUSR2
// ("vokari is about to stop"); those before it are counted apart. The figures go to standard output at the end, one per line:
// "name value".
#include <jack/jack.h>
#include <jack/midiport.h>

#include "tests/clients/load_signal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  std::string speech, record, pattern = "play", input = "normal", sent;
  double seconds = 0, midiRate = 0, floodSeconds = 0, dropMidiAfter = -1, statusEvery = 0;
  int finalNote = 76;
  double noiseFloor = 1e-5, pitchWindow = 0;
};

jack_client_t* client = nullptr;
jack_port_t* outPort = nullptr;
jack_port_t* inPort = nullptr;
jack_port_t* midiPort = nullptr;
std::vector<float> speech;
std::size_t speechPos = 0;
std::vector<float> recording;  // preallocated; the callback only fills it
std::size_t recorded = 0;
Options opt;
jack_nframes_t rate = 0;
LoadSignal signalKind;  // set before activation, read by the process thread
std::vector<float> sentSamples;  // preallocated; the callback only fills it
std::size_t sentCount = 0;
bool flood = false;  // opt.pattern == "flood", read by the process thread

std::atomic<bool> measuring{false};
std::atomic<bool> measured{false};  // SIGUSR2 came: the run's end, vokari may stop now
std::atomic<bool> midiActive{true};
// Before the MIDI port goes away (--drop-midi-after) the keyboard ends on a press: one
// note-on, then nothing. A note-off last would leave vokari rightly silent (it opens its
// port mid-stream, so it may have missed the press that note-off answers).
std::atomic<bool> endOnPress{false};
bool endedOnPress = false;  // process thread only
std::atomic<bool> stopRequested{false};
std::atomic<long> blocks{0}, silentBlocks{0}, silentBeforeMeasuring{0}, loudBlocks{0};
std::atomic<long> xruns{0}, midiSent{0}, midiDropped{0};
std::atomic<long> lastLoudBlock{-1};
constexpr long kSilentKept = 32;
long silentAt[kSilentKept];  // block numbers of the first silent blocks while measuring
std::uint64_t framesDone = 0;  // process thread only
std::uint32_t randomState = 12345;   // process thread only
bool finalSent = false;

std::uint32_t nextRandom() { return nextLoadRandom(randomState); }

// One message of the chosen pattern; `n` counts the messages sent so far.
int makeMessage(long n, unsigned char* m) {
  if (flood) {
    // No note-off (it releases, as a velocity-0 note-on does): 0xA0 stands in its place.
    const unsigned kinds[] = {0xA0, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF8};
    const unsigned kind = kinds[nextRandom() % 8];
    if (kind == 0xF8) {
      m[0] = 0xF8;
      return 1;
    }
    m[0] = static_cast<unsigned char>(kind | (nextRandom() % 16));
    m[1] = nextRandom() % 128;
    // A release would silence the voice: the flood sends none, so that a silent block can
    // only be a stall.
    m[2] = kind == 0x90 ? 1 + nextRandom() % 127 : nextRandom() % 128;
    return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
  }
  // "play", legato: a note-on every other message (velocity 40 ... 127), the note before
  // it released by a note-off right after, so one note is always held and a silent
  // block can only be a stall; a bend every fourth pair and where no note waits for its
  // release.
  static int note = -1, previous = -1;
  const long step = n % 8;
  if (step % 2 == 0 && step != 6) {
    previous = note;
    note = 48 + nextRandom() % 24;
    m[0] = 0x90;
    m[1] = static_cast<unsigned char>(note);
    m[2] = 40 + nextRandom() % 88;
    return 3;
  }
  if (step % 2 == 1 && previous >= 0 && previous != note) {
    m[0] = 0x80;
    m[1] = static_cast<unsigned char>(previous);
    m[2] = 64;
    previous = -1;
    return 3;
  }
  m[0] = 0xE0;
  m[1] = nextRandom() % 128;
  m[2] = 48 + nextRandom() % 32;
  return 3;
}

int process(jack_nframes_t frames, void*) {
  auto* out = static_cast<float*>(jack_port_get_buffer(outPort, frames));
  const auto* in = static_cast<const float*>(jack_port_get_buffer(inPort, frames));
  for (jack_nframes_t i = 0; i < frames; ++i) {
    out[i] = loadSample(speech[speechPos], nextRandom(), signalKind);
    if (++speechPos == speech.size()) speechPos = 0;
  }
  if (sentCount < sentSamples.size()) {
    const std::size_t k = std::min<std::size_t>(frames, sentSamples.size() - sentCount);
    std::memcpy(sentSamples.data() + sentCount, out, k * sizeof(float));
    sentCount += k;
  }
  bool silent = true;
  for (jack_nframes_t i = 0; i < frames; ++i)
    if (in[i] != 0.0f) {
      silent = false;
      break;
    }
  const long b = blocks.fetch_add(1);
  if (!silent) {
    loudBlocks.fetch_add(1);
    lastLoudBlock.store(b);
  } else if (measuring.load()) {
    const long k = silentBlocks.fetch_add(1);
    if (k < kSilentKept) silentAt[k] = b;
  } else if (!measured.load()) {
    silentBeforeMeasuring.fetch_add(1);
  }
  const std::size_t room = recording.size() - recorded;
  const std::size_t n = frames < room ? frames : room;
  if (n > 0) {  // no recording kept: data() may be null
    std::memcpy(recording.data() + recorded, in, n * sizeof(float));
    recorded += n;
  }

  if (midiPort != nullptr && midiActive.load()) {
    void* buffer = jack_port_get_buffer(midiPort, frames);
    jack_midi_clear_buffer(buffer);
    const double t0 = double(framesDone) / rate;
    const double t1 = double(framesDone + frames) / rate;
    const bool flooding = !flood || opt.floodSeconds <= 0 || t1 <= opt.floodSeconds;
    if (endOnPress.load()) {
      const unsigned char press[3] = {0x90, 60, 100};
      if (!endedOnPress && jack_midi_event_write(buffer, 0, press, 3) == 0) {
        midiSent.fetch_add(1);
        endedOnPress = true;
      }
    } else if (opt.midiRate > 0 && flooding) {
      const long due = static_cast<long>(t1 * opt.midiRate) - static_cast<long>(t0 * opt.midiRate);
      for (long k = 0; k < due; ++k) {
        unsigned char m[3];
        const int size = makeMessage(midiSent.load() + midiDropped.load(), m);
        const auto offset = static_cast<jack_nframes_t>(k * frames / (due > 0 ? due : 1));
        if (jack_midi_event_write(buffer, offset, m, size) == 0)
          midiSent.fetch_add(1);
        else
          midiDropped.fetch_add(1);
      }
    } else if (flood && !finalSent) {
      const unsigned char centre[3] = {0xE0, 0, 64};
      const unsigned char note[3] = {0x90, static_cast<unsigned char>(opt.finalNote), 100};
      if (jack_midi_event_write(buffer, 0, centre, 3) == 0 &&
          jack_midi_event_write(buffer, 1, note, 3) == 0) {
        midiSent.fetch_add(2);
        finalSent = true;
      }
    }
  }
  framesDone += frames;
  return 0;
}

int onXrun(void*) {
  xruns.fetch_add(1);
  return 0;
}

void onSignal(int sig) {
  if (sig == SIGUSR1) {
    measuring.store(true);
  } else if (sig == SIGUSR2) {
    measuring.store(false);
    measured.store(true);
  } else {
    stopRequested.store(true);
  }
}

bool readSpeech(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  float buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, sizeof(float), 4096, f)) > 0) speech.insert(speech.end(), buffer, buffer + n);
  std::fclose(f);
  return !speech.empty();
}

bool connectWhenThere(const char* from, const char* to, double limitSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (std::chrono::steady_clock::now() < end && !stopRequested.load()) {
    // The ports appear when vokari opens its stream but connect only once it has started
    // it (JACK refuses ports of a client not yet active): try again until then.
    if (jack_port_by_name(client, from) && jack_port_by_name(client, to)) {
      const int r = jack_connect(client, from, to);
      if (r == 0 || r == EEXIST) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The lag (20 ... 600 samples) at which the normalised autocorrelation of `x` first comes
// within 10 % of its highest value: the period of a pulse train, not a multiple of it.
int periodOf(const float* x, std::size_t n) {
  const int lo = 20, hi = 600;
  if (n < std::size_t(hi) * 4) return 0;
  std::vector<double> r(hi + 1, 0.0);
  double best = 0;
  for (int lag = lo; lag <= hi; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = 0; i + lag < n; ++i) {
      xy += double(x[i]) * x[i + lag];
      xx += double(x[i]) * x[i];
      yy += double(x[i + lag]) * x[i + lag];
    }
    r[lag] = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0;
    if (r[lag] > best) best = r[lag];
  }
  for (int lag = lo + 1; lag < hi; ++lag)
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) return lag;
  return 0;
}

void usage() {
  std::fprintf(stderr, "usage: load_client --speech FILE [--seconds S] [--midi-rate R] "
                       "[--midi-pattern play|flood] [--flood-seconds S] [--final-note N] "
                       "[--drop-midi-after S] [--record FILE] [--status-every S] "
                       "[--noise-floor A] [--input normal|overload] [--sent FILE] "
                       "[--pitch-window S]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage();
    const char* v = argv[++i];
    if (a == "--speech") opt.speech = v;
    else if (a == "--seconds") opt.seconds = std::atof(v);
    else if (a == "--midi-rate") opt.midiRate = std::atof(v);
    else if (a == "--midi-pattern") opt.pattern = v;
    else if (a == "--flood-seconds") opt.floodSeconds = std::atof(v);
    else if (a == "--final-note") opt.finalNote = std::atoi(v);
    else if (a == "--drop-midi-after") opt.dropMidiAfter = std::atof(v);
    else if (a == "--record") opt.record = v;
    else if (a == "--status-every") opt.statusEvery = std::atof(v);
    else if (a == "--noise-floor") opt.noiseFloor = std::atof(v);
    else if (a == "--pitch-window") opt.pitchWindow = std::atof(v);
    else if (a == "--input") opt.input = v;
    else if (a == "--sent") opt.sent = v;
    else usage();
  }
  if (opt.input == "normal") signalKind = normalLoad();
  else if (opt.input == "overload") signalKind = overloadLoad();
  else usage();
  flood = opt.pattern == "flood";
  signalKind.noisePeak = static_cast<float>(opt.noiseFloor);
  if (opt.speech.empty() || !readSpeech(opt.speech)) {
    std::fprintf(stderr, "load_client: cannot read speech from '%s'\n", opt.speech.c_str());
    return 2;
  }
  std::signal(SIGUSR1, onSignal);
  std::signal(SIGUSR2, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  jack_status_t status;
  client = jack_client_open("vokari-load", JackNoStartServer, &status);
  if (!client) {
    std::fprintf(stderr, "load_client: no JACK server\n");
    return 3;
  }
  rate = jack_get_sample_rate(client);
  const jack_nframes_t period = jack_get_buffer_size(client);
  // Room for the whole run (or 60 s when it runs until stopped), allocated before start.
  const bool keep = !opt.record.empty() || opt.pitchWindow > 0;
  const double recordSeconds = !keep ? 0 : (opt.seconds > 0 ? opt.seconds + 2 : 60);
  recording.assign(static_cast<std::size_t>(recordSeconds * rate), 0.0f);
  if (!opt.sent.empty()) sentSamples.assign(static_cast<std::size_t>(60.0 * rate), 0.0f);
  outPort = jack_port_register(client, "speech", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  inPort = jack_port_register(client, "record", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  midiPort = jack_port_register(client, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!outPort || !inPort || !midiPort) {
    std::fprintf(stderr, "load_client: cannot register ports\n");
    return 3;
  }
  jack_set_process_callback(client, process, nullptr);
  jack_set_xrun_callback(client, onXrun, nullptr);
  if (jack_activate(client) != 0) {
    std::fprintf(stderr, "load_client: cannot activate\n");
    return 3;
  }
  const auto start = std::chrono::steady_clock::now();
  // A sanitizer build of vokari on a small machine may take half a minute to open its stream.
  const bool inOk = connectWhenThere("vokari-load:speech", "vokari:inport 0", 90);
  const bool outOk = connectWhenThere("vokari:outport 0", "vokari-load:record", 10);
  if (!inOk || !outOk)
    std::fprintf(stderr, "load_client: vokari's ports did not appear\n");
  else
    std::fprintf(stderr, "load_client: connected\n");

  double nextStatus = opt.statusEvery;
  while (!stopRequested.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (opt.seconds > 0 && t >= opt.seconds) break;
    if (opt.dropMidiAfter >= 0 && t >= opt.dropMidiAfter && midiPort != nullptr) {
      endOnPress.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a few periods
      midiActive.store(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      jack_port_unregister(client, midiPort);
      midiPort = nullptr;
      std::fprintf(stderr, "load_client: MIDI port gone\n");
    }
    if (opt.statusEvery > 0 && t >= nextStatus) {
      nextStatus += opt.statusEvery;
      std::fprintf(stderr, "load_client: t %.1f blocks %ld loud %ld silent %ld xruns %ld midi %ld\n", t,
                   blocks.load(), loudBlocks.load(), silentBlocks.load() + silentBeforeMeasuring.load(),
                   xruns.load(), midiSent.load());
    }
  }
  jack_deactivate(client);
  jack_client_close(client);

  if (!opt.record.empty()) {
    FILE* f = std::fopen(opt.record.c_str(), "wb");
    if (f) {
      std::fwrite(recording.data(), sizeof(float), recorded, f);
      std::fclose(f);
    }
  }
  if (!opt.sent.empty()) {
    FILE* f = std::fopen(opt.sent.c_str(), "wb");
    if (f) {
      std::fwrite(sentSamples.data(), sizeof(float), sentCount, f);
      std::fclose(f);
    }
  }
  for (long k = 0; k < std::min(silentBlocks.load(), kSilentKept); ++k)
    std::fprintf(stderr, "load_client: silent block %ld at %.2f s\n", silentAt[k],
                 double(silentAt[k]) * period / rate);
  if (opt.pitchWindow > 0) {
    const std::size_t n = std::min(recorded, static_cast<std::size_t>(opt.pitchWindow * rate));
    std::printf("last_period %d\n", periodOf(recording.data() + recorded - n, n));
  }
  std::printf("rate %u\nblocks %ld\nloud_blocks %ld\nsilent_blocks %ld\nsilent_blocks_at_start %ld\n"
              "last_loud_block %ld\nxruns %ld\nmidi_sent %ld\nmidi_dropped %ld\nconnected %d\n",
              rate, blocks.load(), loudBlocks.load(), silentBlocks.load(),
              silentBeforeMeasuring.load(), lastLoudBlock.load(), xruns.load(), midiSent.load(),
              midiDropped.load(), inOk && outOk ? 1 : 0);
  return 0;
}

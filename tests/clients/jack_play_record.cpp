// Plays a sound into one JACK port and records another, sample-accurately: both start in
// the same process cycle, so sample i of the recording was captured in the same cycle
// position as sample i of the playback went out.
//
//   jack_play_record PLAY.f32 RECORD.f32 SAMPLES [TO_PORT [FROM_PORT]]
//
// PLAY.f32 / RECORD.f32: raw 32-bit float mono. Plays PLAY into TO_PORT ("vokari:inport 0")
// and records SAMPLES samples of FROM_PORT ("vokari:outport 0"), then writes RECORD and
// prints "period P" on standard output. Two clients (a player and a recorder), so the
// graph runs player -> program -> recorder within one cycle. Exit 0 on success.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<float> playback;
std::vector<float> recording;
jack_port_t* playPort = nullptr;
jack_port_t* recordPort = nullptr;
jack_client_t* player = nullptr;
jack_client_t* recorder = nullptr;
std::atomic<bool> armed{false};
std::atomic<bool> started{false};
std::atomic<bool> done{false};
std::atomic<long> firstRecordedIndex{-1};
jack_nframes_t startFrame = 0;  // published by `started`

int playProcess(jack_nframes_t frames, void*) {
  auto* out = static_cast<float*>(jack_port_get_buffer(playPort, frames));
  if (!started.load(std::memory_order_acquire)) {
    std::memset(out, 0, frames * sizeof(float));
    if (!armed.load(std::memory_order_acquire)) return 0;
    startFrame = jack_last_frame_time(player);
    started.store(true, std::memory_order_release);
  }
  const long pos = static_cast<long>(jack_last_frame_time(player) - startFrame);
  for (jack_nframes_t i = 0; i < frames; ++i) {
    const long k = pos + static_cast<long>(i);
    out[i] = k >= 0 && k < static_cast<long>(playback.size()) ? playback[static_cast<size_t>(k)] : 0.0f;
  }
  return 0;
}

int recordProcess(jack_nframes_t frames, void*) {
  if (!started.load(std::memory_order_acquire) || done.load(std::memory_order_relaxed)) return 0;
  const auto* in = static_cast<const float*>(jack_port_get_buffer(recordPort, frames));
  const long pos = static_cast<long>(jack_last_frame_time(recorder) - startFrame);
  if (firstRecordedIndex.load(std::memory_order_relaxed) < 0)
    firstRecordedIndex.store(pos, std::memory_order_relaxed);
  for (jack_nframes_t i = 0; i < frames; ++i) {
    const long k = pos + static_cast<long>(i);
    if (k >= 0 && k < static_cast<long>(recording.size())) recording[static_cast<size_t>(k)] = in[i];
  }
  if (pos + static_cast<long>(frames) >= static_cast<long>(recording.size()))
    done.store(true, std::memory_order_release);
  return 0;
}

bool portExists(jack_client_t* c, const char* name) { return jack_port_by_name(c, name) != nullptr; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: jack_play_record PLAY.f32 RECORD.f32 SAMPLES [TO [FROM]]\n");
    return 2;
  }
  const std::string toPort = argc > 4 ? argv[4] : "vokari:inport 0";
  const std::string fromPort = argc > 5 ? argv[5] : "vokari:outport 0";
  {
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 2;
    }
    playback.resize(static_cast<size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(playback.data()), static_cast<std::streamsize>(playback.size() * sizeof(float)));
  }
  recording.assign(std::stoul(argv[3]), 0.0f);

  // A server that has just started may refuse a first client; try for a few seconds.
  jack_status_t status;
  for (int attempt = 0; attempt < 30 && (player == nullptr || recorder == nullptr); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (player == nullptr) player = jack_client_open("vokari-test-player", JackNoStartServer, &status);
    if (recorder == nullptr) recorder = jack_client_open("vokari-test-recorder", JackNoStartServer, &status);
  }
  if (player == nullptr || recorder == nullptr) {
    std::fprintf(stderr, "cannot open JACK clients\n");
    return 3;
  }
  playPort = jack_port_register(player, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  recordPort = jack_port_register(recorder, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(player, playProcess, nullptr);
  jack_set_process_callback(recorder, recordProcess, nullptr);
  if (jack_activate(player) != 0 || jack_activate(recorder) != 0) {
    std::fprintf(stderr, "cannot activate JACK clients\n");
    return 3;
  }
  // The program registers its ports when its stream opens; wait for both.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(portExists(player, toPort.c_str()) && portExists(player, fromPort.c_str()))) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "ports %s / %s did not appear\n", toPort.c_str(), fromPort.c_str());
      return 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The ports exist from the moment the stream opens, but connections are refused until
  // the program's client is active (its stream started): retry until both hold.
  while (!(jack_port_connected(playPort) > 0 && jack_port_connected(recordPort) > 0)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "cannot connect to %s / %s\n", toPort.c_str(), fromPort.c_str());
      return 4;
    }
    if (jack_port_connected(playPort) == 0) jack_connect(player, jack_port_name(playPort), toPort.c_str());
    if (jack_port_connected(recordPort) == 0) jack_connect(recorder, fromPort.c_str(), jack_port_name(recordPort));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Let the new graph settle for a few cycles before the first sample goes out.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  armed.store(true, std::memory_order_release);

  const double seconds = double(recording.size()) / jack_get_sample_rate(player) + 20.0;
  deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
  while (!done.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "recording did not finish\n");
      return 5;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const jack_nframes_t period = jack_get_buffer_size(player);
  jack_deactivate(recorder);
  jack_deactivate(player);
  // Written in any case: every sample sits at its own time, so a recording that missed
  // the first cycle is still aligned (its first period is silence), which a caller that
  // only listens (the demonstration) can use; status 6 tells the tests it is incomplete.
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(recording.data()), static_cast<std::streamsize>(recording.size() * sizeof(float)));
  if (!out) return 7;
  out.close();
  if (firstRecordedIndex.load() != 0) {
    std::fprintf(stderr, "recorder started at %ld, not in the player's first cycle\n", firstRecordedIndex.load());
    return 6;
  }
  std::printf("period %u\n", period);
  jack_client_close(recorder);
  jack_client_close(player);
  return 0;
}

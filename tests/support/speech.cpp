/*
 * Turns recordings, sound files and synthesised speech into float samples by running sox and
 * espeak-ng on scratch files. Each loader ends in soxToFloat, which has sox write raw floats that
 * readFloatFile reads back; the speak functions first let espeak-ng write a WAV file for it. A
 * tool's non-zero exit becomes an exception carrying its standard error.
 */
#include "tests/support/speech.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/process.h"

std::string scratchPath(const std::string& suffix) {
  // mkstemp replaces the X's in place with an unused name. Its empty file is removed again because
  // only the name is wanted: the returned path, with the suffix added, does not exist until the
  // caller or a tool writes it.
  char buf[] = "/tmp/vokari-test-XXXXXX";
  int fd = mkstemp(buf);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  std::remove(buf);
  return std::string(buf) + suffix;
}

std::vector<float> readFloatFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  in.seekg(0, std::ios::end);
  std::streamoff bytes = in.tellg();
  in.seekg(0);
  // Whole samples only: a file of 10 bytes gives 2 floats and the last 2 bytes are ignored.
  std::vector<float> samples(static_cast<size_t>(bytes) / sizeof(float));
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

void writeFloatFile(const std::string& path, const std::vector<float>& samples) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {
std::vector<float> soxToFloat(std::vector<std::string> input, int rate) {
  std::string out = scratchPath(".f32");
  std::vector<std::string> argv = {"/usr/bin/sox"};
  argv.insert(argv.end(), input.begin(), input.end());
  // sox applies format options to the file name that follows them, so these must come after the
  // input and before `out` to describe the output.
  for (const char* a : {"-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1"}) argv.push_back(a);
  argv.push_back("-r");
  argv.push_back(std::to_string(rate));
  argv.push_back(out);
  ProcessResult r = runProcess(argv, std::chrono::seconds(60));
  if (r.exitStatus != 0) throw std::runtime_error("sox failed: " + r.err);
  std::vector<float> samples = readFloatFile(out);
  std::remove(out.c_str());
  return samples;
}
}  // namespace

std::vector<float> loadSpeech(const std::string& name, int rate) {
  // A raw file has no header, so its rate, encoding, width and channel count must be spelled out
  // ahead of its name.
  return soxToFloat({"-t", "raw", "-r", "8000", "-e", "signed-integer", "-b", "16", "-c", "1",
                     "/usr/share/codec2/raw/" + name + ".raw"},
                    rate);
}

std::vector<float> loadSoundFile(const std::string& path, int rate) {
  return soxToFloat({path}, rate);
}

std::vector<float> speakText(const std::string& text, int rate, const std::string& voice, int pitch) {
  std::string wav = scratchPath(".wav");
  ProcessResult r = runProcess({"/usr/bin/espeak-ng", "-v", voice, "-p", std::to_string(pitch),
                                "-w", wav, text},
                               std::chrono::seconds(60));
  if (r.exitStatus != 0) throw std::runtime_error("espeak-ng failed: " + r.err);
  std::vector<float> samples = soxToFloat({wav}, rate);
  std::remove(wav.c_str());
  return samples;
}

std::vector<float> speakSsml(const std::string& ssml, int rate, const std::string& voice, int pitch) {
  std::string wav = scratchPath(".wav");
  ProcessResult r = runProcess({"/usr/bin/espeak-ng", "-m", "-v", voice, "-p", std::to_string(pitch), "-w", wav, ssml},
                               std::chrono::seconds(60));
  if (r.exitStatus != 0) throw std::runtime_error("espeak-ng failed: " + r.err);
  std::vector<float> samples = soxToFloat({wav}, rate);
  std::remove(wav.c_str());
  return samples;
}

/*
 * Renders a signal with the built vokari-render and measures how closely a plugin's output follows
 * that render. renderWith hands the signals over in temporary WAV files and reads the result back;
 * align then takes both streams and the latency and gathers its figures in one pass. Separately,
 * hostProgramEnv finds the sanitizer runtimes mapped into this process and names them for a host
 * to preload. Nothing is kept from one call to the next.
 */
#include "tests/plugin/plugin_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "tests/support/process.h"
#include "tests/support/speech.h"
#include "tests/support/wav_file.h"

std::string builtBundles() { return std::string(VOKARI_BINARY_DIR) + "/lv2"; }

std::vector<std::string> hostProgramEnv() {
  // AddressSanitizer's runtime must come first.
  std::string found[3];
  const char* runtimes[3] = {"/libasan.so", "/libubsan.so", "/libtsan.so"};
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // A mapped file's path runs from the first slash to the end of the line; mappings without a
    // file have no slash.
    const std::size_t at = line.find('/');
    if (at == std::string::npos) continue;
    for (int i = 0; i < 3; ++i)
      if (found[i].empty() && line.find(runtimes[i], at) != std::string::npos) found[i] = line.substr(at);
  }
  std::string preload;
  for (const std::string& path : found)
    if (!path.empty()) preload += (preload.empty() ? "" : " ") + path;
  if (preload.empty()) return {};
  return {"LD_PRELOAD=" + preload};
}

std::vector<float> renderWith(const std::vector<float>& voice, int rate, const std::vector<std::string>& options,
                              const std::vector<float>& carrier, const std::string& midiPath) {
  const std::string in = scratchPath(".wav"), out = scratchPath(".wav"), carrierPath = scratchPath(".wav");
  writeWav(in, voice, rate);
  std::vector<std::string> argv{builtProgram("vokari-render"), "--quiet"};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!carrier.empty()) {
    writeWav(carrierPath, carrier, rate);
    argv.push_back("--carrier=" + carrierPath);
  }
  if (!midiPath.empty()) argv.push_back("--midi=" + midiPath);
  argv.push_back(in);
  argv.push_back(out);
  const ProcessResult r = runProcess(argv, std::chrono::seconds(60));
  std::vector<float> samples;
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  if (r.exitStatus == 0) samples = readWav(out).samples;
  // EXPECT_EQ only records a failed run, so the files are removed then too. carrierPath may never
  // have been written; its failed removal is ignored.
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(carrierPath.c_str());
  return samples;
}

Alignment align(const std::vector<float>& plugin, const std::vector<float>& render, int latency) {
  Alignment a;
  // A latency beyond the plugin's length makes n negative: the loop is skipped and compared
  // becomes 0.
  const std::int64_t n =
      std::min<std::int64_t>(static_cast<std::int64_t>(plugin.size()) - latency, static_cast<std::int64_t>(render.size()));
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double x = plugin[static_cast<std::size_t>(i + latency)], y = render[static_cast<std::size_t>(i)];
    if (x == y) ++a.equal;
    a.maxDifference = std::max(a.maxDifference, std::fabs(x - y));
    a.renderPeak = std::max(a.renderPeak, std::fabs(y));
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  a.compared = std::max<std::int64_t>(n, 0);
  if (n > 1) {
    const double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
    // A signal with zero variance gives 0 instead of a division by zero.
    a.correlation = vx > 0 && vy > 0 ? cov / std::sqrt(vx * vy) : 0.0;
  }
  return a;
}

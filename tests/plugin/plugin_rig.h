// What the plugin's tests share: where the built bundle is, the plugin's URI, vokari-render
// run on a signal, and the comparison of a plugin's output with a render's after the
// reported latency.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kPluginUri = "urn:vokari:plugin";

// The folder of bundles in the build tree (LV2_PATH for the built plugin).
std::string builtBundles();

// vokari-render with `options` (besides --quiet and the files) on `voice` at `rate`;
// `carrier` (not empty) is written to a file and passed with --carrier; `midiPath` (not
// empty) with --midi. Fails the test (and returns nothing) when it does not exit 0.
std::vector<float> renderWith(const std::vector<float>& voice, int rate, const std::vector<std::string>& options,
                              const std::vector<float>& carrier = {}, const std::string& midiPath = "");

// Extra environment for a host program (lv2apply, jalv) that loads the built plugin: in a
// sanitizer build the plugin needs the sanitizers' runtimes, which the host does not
// link, preloaded (those this test process runs with). Empty in ordinary builds.
std::vector<std::string> hostProgramEnv();

// How a plugin's output lines up with a render's: `plugin` from sample `latency` on
// against `render` from 0, as far as both reach.
struct Alignment {
  std::int64_t compared = 0;
  std::int64_t equal = 0;      // samples bit for bit the same
  double maxDifference = 0.0;
  double correlation = 0.0;    // Pearson's, over the samples compared
  double renderPeak = 0.0;
};
Alignment align(const std::vector<float>& plugin, const std::vector<float>& render, int latency);

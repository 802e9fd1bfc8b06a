// The instrument's figures from sound files (bench/instrument-figures renders them):
//   instrument_figures flutter FILE [HOP]          peak to dip (dB) of the power on the hop
//   instrument_figures peak FILE                   the largest |sample| in dBFS
//   instrument_figures formants VOICE OUT [LAG [TOP]]  formant distance (dB), OUT moved back
//                                                  by LAG samples, or the best of 0 ... 4096
//                                                  when LAG is "best"; over 0 ... TOP Hz
//                                                  (default half the rate)
//   instrument_figures scan VOICE OUT [TOP]        the least formant distance over lags
//                                                  0 ... 4096 in steps of 32, and its lag
//   instrument_figures delay VOICE OUT             the lag (0 ... 4096) by which OUT's
//                                                  loudness follows VOICE's
//   instrument_figures correlation FILE LAG        FILE's normalised correlation at LAG
//   instrument_figures cross VOICE CARRIER OUT     a minimal cross-synthesis, to OUT
//   instrument_figures vowel OUT RATE HZ SECONDS   a steady /a/ at HZ
//   instrument_figures stereo LEFT RIGHT OUT       two mono files side by side
//   instrument_figures channel FILE N OUT          FILE's channel N (from 1) alone, as it
//                                                  is (sox would clip it to full scale)
// Each prints its number(s) (or writes its file). Measures: tests/support/sound_measures.h.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/sound_measures.h"
#include "tests/support/wav_file.h"

namespace {

std::vector<float> mono(const std::string& path, int* rate = nullptr) {
  const WavData w = readWav(path);
  if (rate) *rate = w.rate;
  std::vector<float> x(w.samples.size() / static_cast<std::size_t>(std::max(1, w.channels)));
  for (std::size_t t = 0; t < x.size(); ++t) x[t] = w.samples[t * static_cast<std::size_t>(w.channels)];
  return x;
}

std::vector<float> vowel(double rate, double hz, double seconds) {
  const std::size_t n = static_cast<std::size_t>(rate * seconds);
  std::vector<double> x(n, 0.0);
  for (double t = 0.0; t < static_cast<double>(n); t += rate / hz) x[static_cast<std::size_t>(t)] = 1.0;
  const double formants[5][2] = {{730, 90}, {1090, 110}, {2440, 170}, {3400, 250}, {4000, 300}};
  for (const auto& f : formants) {
    const double r = std::exp(-sound_measures::kPi * f[1] / rate), w = 2.0 * sound_measures::kPi * f[0] / rate;
    double y1 = 0.0, y2 = 0.0;
    for (double& v : x) {
      const double y = v + 2.0 * r * std::cos(w) * y1 - r * r * y2;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  double mean = 0.0, ms = 0.0;
  for (double v : x) mean += v / static_cast<double>(n);
  for (double v : x) ms += (v - mean) * (v - mean) / static_cast<double>(n);
  std::vector<float> out(n);
  for (std::size_t t = 0; t < n; ++t) out[t] = static_cast<float>((x[t] - mean) * 0.1 / std::sqrt(ms));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  try {
    if (what == "flutter" && argc >= 3) {
      int rate = 0;
      const std::vector<float> x = mono(argv[2], &rate);
      const int hop = argc > 3 ? std::atoi(argv[3]) : 1024;
      std::printf("%.2f\n", sound_measures::hopFlutterDb(x, static_cast<std::size_t>(rate), hop, hop / 8));
    } else if (what == "peak" && argc >= 3) {
      double peak = 0.0;
      for (float v : mono(argv[2])) peak = std::max(peak, static_cast<double>(std::fabs(v)));
      std::printf("%+.2f\n", 20.0 * std::log10(std::max(peak, 1e-30)));
    } else if ((what == "formants" || what == "scan") && argc >= 4) {
      int rate = 0;
      const std::vector<float> voice = mono(argv[2], &rate);
      const std::vector<float> out = mono(argv[3]);
      const std::string lagText = what == "scan" ? "best" : argc > 4 ? argv[4] : "0";
      const double top = what == "scan" ? (argc > 4 ? std::atof(argv[4]) : 0.0) : (argc > 5 ? std::atof(argv[5]) : 0.0);
      auto at = [&](std::size_t lag) {
        std::vector<float> moved(out.begin() + static_cast<std::ptrdiff_t>(std::min(lag, out.size())), out.end());
        moved.resize(voice.size(), 0.0f);
        return sound_measures::formantDistanceDb(voice, moved, rate, 30, 1024, 2048, top);
      };
      double best = 1e9;
      std::size_t bestLag = 0;
      if (lagText == "best" || what == "scan") {
        const std::size_t step = 32;
        for (std::size_t lag = 0; lag <= 4096; lag += step) {
          const double d = at(lag);
          if (d < best) {
            best = d;
            bestLag = lag;
          }
        }
      } else {
        best = at(static_cast<std::size_t>(std::atol(lagText.c_str())));
      }
      if (what == "scan")
        std::printf("%.2f %zu\n", best, bestLag);
      else
        std::printf("%.2f\n", best);
    } else if (what == "delay" && argc >= 4) {
      std::printf("%zu\n", sound_measures::envelopeLag(mono(argv[2]), mono(argv[3]), 4096));
    } else if (what == "correlation" && argc >= 4) {
      std::printf("%.3f\n", sound_measures::correlationAt(mono(argv[2]), static_cast<std::size_t>(std::atol(argv[3]))));
    } else if (what == "cross" && argc >= 5) {
      int rate = 0;
      const std::vector<float> voice = mono(argv[2], &rate);
      std::vector<float> carrier = mono(argv[3]);
      for (std::size_t t = carrier.size(); t < voice.size(); ++t) carrier.push_back(carrier[t % carrier.size()]);
      writeWav(argv[4], sound_measures::crossSynthesis(voice, carrier), rate);
    } else if (what == "vowel" && argc >= 6) {
      writeWav(argv[2], vowel(std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5])), std::atoi(argv[3]));
    } else if (what == "channel" && argc >= 5) {
      const WavData w = readWav(argv[2]);
      const int c = std::atoi(argv[3]) - 1;
      if (c < 0 || c >= w.channels) throw std::runtime_error(std::string(argv[2]) + " has no channel " + argv[3]);
      std::vector<float> x;
      for (std::size_t t = static_cast<std::size_t>(c); t < w.samples.size(); t += static_cast<std::size_t>(w.channels))
        x.push_back(w.samples[t]);
      writeWav(argv[4], x, w.rate);
    } else if (what == "stereo" && argc >= 5) {
      int rate = 0;
      const std::vector<float> l = mono(argv[2], &rate);
      std::vector<float> r = mono(argv[3]);
      std::vector<float> both;
      for (std::size_t t = 0; t < l.size(); ++t) {
        both.push_back(l[t]);
        both.push_back(r.empty() ? 0.0f : r[t % r.size()]);
      }
      writeWav(argv[4], both, rate, 2);
    } else {
      std::fprintf(stderr, "usage: instrument_figures flutter|peak|formants|scan|delay|correlation|cross|vowel|stereo|channel ...\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "instrument_figures: %s\n", e.what());
    return 1;
  }
  return 0;
}

#include "render/speech_measures.h"

#include <algorithm>
#include <cmath>

#include "dsp/formants.h"
#include "dsp/pitch_tracker.h"

double frameCentreTime(std::int64_t start, int frameSize, int rate) {
  return (static_cast<double>(start) + frameSize / 2) / rate;
}

bool measureSpeech(const std::vector<float>& input, int rate, const std::vector<std::int64_t>& starts,
                   int frameSize, double voicingThreshold, std::vector<SpeechMeasure>& out,
                   std::string& error) {
  out.assign(starts.size(), SpeechMeasure{});
  if (starts.empty()) return true;
  for (std::size_t i = 0; i < starts.size(); ++i) out[i].time = frameCentreTime(starts[i], frameSize, rate);
  PitchSettings settings;
  settings.voicingThreshold = voicingThreshold;
  // The path runs at about 10 ms a step (as the tracker's costs are made for), with every
  // frame's centre on one of its steps: `per` steps from one frame to the next.
  const double hop = starts.size() > 1 ? out[1].time - out[0].time : 0.01;
  const int per = std::max(1, static_cast<int>(std::ceil(hop / 0.01 - 1e-9)));
  const int steps = static_cast<int>((starts.size() - 1) * per + 1);
  std::vector<double> path(static_cast<std::size_t>(steps));
  if (!trackPitch(input.data(), static_cast<long>(input.size()), rate, settings, out[0].time, hop / per, steps,
                  path.data())) {
    error = "the pitch tracker cannot run at " + std::to_string(rate) + " Hz";
    return false;
  }
  FormantAnalysis formants;
  if (!formants.configure(rate, FormantAnalysisSettings{})) {
    error = "the formant analysis cannot run at " + std::to_string(rate) + " Hz";
    return false;
  }
  std::vector<float> window(static_cast<std::size_t>(formants.inputLength()));
  const long length = static_cast<long>(input.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SpeechMeasure& m = out[i];
    m.f0 = path[i * static_cast<std::size_t>(per)];
    // The analysis window centred on the frame's centre, silence outside the input.
    const double centre = m.time * rate - 0.5;
    const long first = std::lround(centre - 0.5 * (formants.inputLength() - 1));
    for (std::size_t j = 0; j < window.size(); ++j) {
      const long k = first + static_cast<long>(j);
      window[j] = k >= 0 && k < length ? input[static_cast<std::size_t>(k)] : 0.0f;
    }
    Formant found[3];
    const int n = formants.analyse(window.data(), found, 3);
    for (int k = 0; k < n; ++k) {
      m.formant[k] = found[k].frequency;
      m.bandwidth[k] = found[k].bandwidth;
    }
  }
  return true;
}

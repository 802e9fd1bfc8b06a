/*
 * Makes one frame in two stages: an excitation is gathered in excitation_, from noise, else an
 * external carrier, else the voices' pulses, and then runs through the all-pole filter into out.
 * Oscillator phases, the noise generator and history_ carry over between calls, so frames must
 * come in playing order, with reset() to start afresh. Each voice finds its phase again by its
 * slot, so a note has to keep its slot for as long as it sounds.
 */
#include "dsp/voice_synthesizer.h"

#include <algorithm>
#include <cmath>

#include "dsp/sample_guard.h"

VoiceSynthesizer::VoiceSynthesizer() = default;

void VoiceSynthesizer::reset() {
  std::fill(std::begin(history_), std::end(history_), 0.0f);
  for (auto& o : oscillators_) o.resetPhase();
  for (auto& c : classic_) c.reset();
  noise_.reset();
}

void VoiceSynthesizer::synthesize(const FrameRequest& r, float* out, int length, int advance) {
  // Sizes out of range are cut, not refused: a length of 3000 fills 2048 samples of out and leaves
  // the rest untouched.
  length = std::clamp(length, 0, kSynthMaxLength);
  advance = std::clamp(advance, 0, length);
  const int order = std::clamp(r.order, 0, kExcitationMaxOrder);
  if (order != order_) {
    std::fill(std::begin(history_), std::end(history_), 0.0f);
    order_ = order;
  }
  std::fill(excitation_, excitation_ + length, 0.0f);

  if (r.noise) {
    // The notes go on under the noise, unheard: their phase runs on.
    for (int v = 0; v < std::clamp(r.voiceCount, 0, kSynthVoices); ++v) {
      const PlayedVoice& pv = r.voices[v];
      const int slot = std::clamp(pv.slot, 0, kSynthVoices - 1);
      // Negated so that a NaN period is skipped as well as zero or a negative one.
      if (!(pv.period > 0.0)) continue;
      const bool tracked = pv.periods != nullptr && pv.levels != nullptr;
      if (r.instrument) {
        GlottalOscillator& osc = oscillators_[slot];
        if (!osc.setPeriod(pv.period, r.sampleRate)) continue;
        // A moving note has a period for each sample, which skip() is not given, so it is played
        // at amplitude 0 to move its phase on.
        if (tracked)
          osc.addTracked(excitation_, length, 0.0, pv.levels, pv.periods, advance);
        else
          osc.skip(advance);
      } else if (tracked) {
        classic_[slot].addTracked(excitation_, length, 0.0, pv.periods, pv.levels, r.classicTable,
                                  r.classicTableLength, advance);
      } else {
        classic_[slot].addTo(excitation_, length, 0.0, pv.period, r.classicTable, r.classicTableLength, advance);
      }
    }
    if (r.instrument) {
      const double power = noisePowerThrough(r.coefficients, order, r.fir0, r.fir1);
      // Dividing by the root of the filter's power gain brings the noise out at noiseLevel times
      // targetRms; without a finite, positive power the excitation stays silent.
      if (power > 0.0 && std::isfinite(power) && r.noiseLevel > 0.0)
        addUnitNoise(excitation_, length, r.noiseLevel * r.targetRms / std::sqrt(power), noise_);
    } else if (r.noiseLevel > 0.0) {
      // The classic noise: uniform over +-1 times gain times 20, whose mean square is 1/3.
      addUnitNoise(excitation_, length, r.noiseLevel * r.classicGain * 20.0 / std::sqrt(3.0), noise_);
    }
    if (r.noiseLevels != nullptr)
      for (int t = 0; t < length; ++t) excitation_[t] *= r.noiseLevels[t];
  } else if (r.external != nullptr) {
    // The voices are not touched here, so their phases stand still while a carrier plays.
    for (int t = 0; t < length; ++t)
      excitation_[t] = static_cast<float>(static_cast<double>(r.external[t]) * r.externalAmplitude);
  } else {
    for (int v = 0; v < std::clamp(r.voiceCount, 0, kSynthVoices); ++v) {
      const PlayedVoice& pv = r.voices[v];
      const int slot = std::clamp(pv.slot, 0, kSynthVoices - 1);
      if (!(pv.period > 0.0) || !(pv.level > 0.0)) continue;
      if (r.instrument) {
        GlottalOscillator& osc = oscillators_[slot];
        if (!osc.setPeriod(pv.period, r.sampleRate)) continue;
        // The pulse's power after the filter and the FIR sets its amplitude: with a power of 4, a
        // targetRms of 0.1 and a level of 1, the pulses are scaled by 0.1 / 2 = 0.05.
        const double power = osc.powerThrough(r.coefficients, order, r.fir0, r.fir1);
        if (!(power > 0.0) || !std::isfinite(power)) continue;
        if (pv.periods != nullptr && pv.levels != nullptr)
          osc.addTracked(excitation_, length, r.targetRms / std::sqrt(power), pv.levels, pv.periods, advance);
        else
          osc.addTo(excitation_, length, pv.level * r.targetRms / std::sqrt(power), advance);
      } else if (pv.periods != nullptr && pv.levels != nullptr) {
        classic_[slot].addTracked(excitation_, length, r.classicGain, pv.periods, pv.levels, r.classicTable,
                                  r.classicTableLength, advance);
      } else {
        classic_[slot].addTo(excitation_, length, pv.level * r.classicGain, pv.period,
                             r.classicTable, r.classicTableLength, advance);
      }
    }
  }
  allPoleFilter(excitation_, out, length, r.coefficients, order, history_, advance);
  // An unstable filter or a wild carrier may overflow: the state starts again from
  // silence rather than keep an infinity or NaN for every frame after this one.
  if (!allFinite(history_, static_cast<std::size_t>(order)) || !allFinite(out, static_cast<std::size_t>(length))) {
    std::fill(std::begin(history_), std::end(history_), 0.0f);
    // Finite samples are kept, so only the spoilt ones become silence.
    for (int t = 0; t < length; ++t)
      if (!std::isfinite(out[t])) out[t] = 0.0f;
  }
}

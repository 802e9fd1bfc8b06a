/*
 * Keeps a sliding frame of per-sample periods and levels for each voice, with the loudest level
 * and the summed squares beside them. For a new block, advance() shifts the history and silences
 * the end, record() writes the player's state over that silence, and summarise() reduces the whole
 * frame to its totals. The newest note's period and level skip that last step: recording the
 * frame's final sample sets them.
 */
#include "engine/note_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "midi/midi_pitch.h"

void NoteTracks::prepare(int frame, int block) {
  frame_ = std::clamp(frame, 0, kMaxFrameSize);
  // The block is held to the frame's length, so the part advance() keeps is not negative.
  block_ = std::clamp(block, 0, frame_);
  reset();
}

void NoteTracks::reset() {
  for (int i = 0; i < kMaxVoices; ++i) {
    std::fill(std::begin(periods_[i]), std::end(periods_[i]), 0.0f);
    std::fill(std::begin(levels_[i]), std::end(levels_[i]), 0.0f);
  }
  std::fill(std::begin(loudestAt_), std::end(loudestAt_), 0.0f);
  std::fill(std::begin(squares_), std::end(squares_), 0.0f);
  std::fill(std::begin(lastPeriod_), std::end(lastPeriod_), 0.0);
  std::fill(std::begin(lastSemitones_), std::end(lastSemitones_), -1.0);
  // No key matches -1, so a voice's first recorded sample computes its period instead of reusing
  // the 0 above.
  std::fill(std::begin(lastKey_), std::end(lastKey_), -1);
  std::fill(std::begin(shortest_), std::end(shortest_), 0.0);
  std::fill(std::begin(loudest_), std::end(loudest_), 0.0);
  loudestOverall_ = loudnessRms_ = newestPeriod_ = newestLevel_ = 0.0;
}

void NoteTracks::advance() {
  const int keep = frame_ - block_;
  if (keep <= 0) {
    silence(0, frame_);
    return;
  }
  const std::size_t bytes = static_cast<std::size_t>(keep) * sizeof(float);
  for (int i = 0; i < kMaxVoices; ++i) {
    // With a frame of 1024 and a block of 256, samples 256 to 1023 move to 0 to 767. The ranges
    // overlap, hence memmove.
    std::memmove(periods_[i], periods_[i] + block_, bytes);
    std::memmove(levels_[i], levels_[i] + block_, bytes);
  }
  std::memmove(loudestAt_, loudestAt_ + block_, bytes);
  std::memmove(squares_, squares_ + block_, bytes);
  silence(keep, block_);
}

void NoteTracks::silence(int from, int n) {
  from = std::clamp(from, 0, frame_);
  // Limited after `from`, since the room left depends on it.
  n = std::clamp(n, 0, frame_ - from);
  // A silent voice keeps the period it last had (its phase runs on at it, unheard).
  for (int i = 0; i < kMaxVoices; ++i) {
    std::fill(periods_[i] + from, periods_[i] + from + n, static_cast<float>(lastPeriod_[i]));
    std::fill(levels_[i] + from, levels_[i] + from + n, 0.0f);
  }
  std::fill(loudestAt_ + from, loudestAt_ + from + n, 0.0f);
  std::fill(squares_ + from, squares_ + from + n, 0.0f);
}

void NoteTracks::record(int t, const NotePlayer& player, bool classic, double sampleRate, double factor) {
  // t counts within the newest block: for a frame of 1024 and a block of 256, t = 0 lands at 768.
  // A negative t would overwrite older history, so it is dropped.
  if (t >= 0) recordAt(frame_ - block_ + t, player, classic, sampleRate, factor);
}

void NoteTracks::recordAt(int at, const NotePlayer& player, bool classic, double sampleRate, double factor) {
  if (at < 0 || at >= frame_) return;
  const double by = factor > 0.0 ? factor : 1.0;
  double loudest = 0.0, squares = 0.0;
  std::uint64_t newestAge = 0;
  double newestPeriod = 0.0, newestLevel = 0.0;
  // The cached periods depend on these three values, so a change in one of them makes the cache
  // stale.
  if (classic != lastClassic_ || sampleRate != lastRate_ || by != lastFactor_) {
    lastClassic_ = classic;
    lastRate_ = sampleRate;
    lastFactor_ = by;
    std::fill(std::begin(lastKey_), std::end(lastKey_), -1);  // every period found afresh
  }
  for (int i = 0; i < kMaxVoices; ++i) {
    const PlayerVoice& v = player.voice(i);
    // An inactive voice's entries are left alone, so silence() must have covered this sample
    // first.
    if (!v.active) continue;
    // A held note reuses its period from sample to sample; the exponential runs again only when
    // the key or the glide moves.
    if (v.key != lastKey_[i] || v.semitones != lastSemitones_[i]) {
      lastKey_[i] = v.key;
      lastSemitones_[i] = v.semitones;
      double period;
      if (classic) {
        // The classic table's period of the key, as a note played without the wheel gets it.
        const double base = std::trunc(static_cast<double>(static_cast<float>(sampleRate)) /
                                       static_cast<double>(noteFrequencies[v.key & 0x7F]));
        // A table frequency of 440 at 48000 Hz gives 109 whole samples, and 12 semitones of bend
        // up halve that to 54.5. The other branch keeps the fraction, 109.09.
        period = base * std::exp2(-(v.semitones - v.key) / 12.0);
      } else {
        period = sampleRate / (440.0 * std::exp2((v.semitones - 69.0) / 12.0));
      }
      lastPeriod_[i] = period / by;
    }
    // A higher age is newer, and on a tie the later voice wins. Silent voices are passed over.
    if (v.age >= newestAge && v.level > 0.0) {
      newestAge = v.age;
      // Multiplying undoes the division, so the newest period is reported without the pitch factor
      // while the tracks hold it applied.
      newestPeriod = lastPeriod_[i] * by;
      newestLevel = v.level;
    }
    periods_[i][at] = static_cast<float>(lastPeriod_[i]);
    levels_[i][at] = static_cast<float>(v.level);
    loudest = std::max(loudest, v.level);
    squares += v.level * v.level;
  }
  loudestAt_[at] = static_cast<float>(loudest);
  squares_[at] = static_cast<float>(squares);
  // If no voice sounds at the last sample, both become 0.
  if (at == frame_ - 1) {
    newestPeriod_ = newestPeriod;
    newestLevel_ = newestLevel;
  }
}

void NoteTracks::summarise() {
  loudestOverall_ = 0.0;
  double squares = 0.0;
  for (int t = 0; t < frame_; ++t) {
    loudestOverall_ = std::max(loudestOverall_, static_cast<double>(loudestAt_[t]));
    squares += squares_[t];
  }
  // Two voices held at 0.5 throughout give the root of 0.25 + 0.25, about 0.707.
  loudnessRms_ = frame_ > 0 ? std::sqrt(squares / frame_) : 0.0;
  for (int i = 0; i < kMaxVoices; ++i) {
    double shortest = 0.0, loudest = 0.0;
    for (int t = 0; t < frame_; ++t) {
      // Silent samples still carry a leftover period, which must not count towards the shortest.
      if (!(levels_[i][t] > 0.0f)) continue;
      loudest = std::max(loudest, static_cast<double>(levels_[i][t]));
      const double p = periods_[i][t];
      if (p > 0.0 && (shortest == 0.0 || p < shortest)) shortest = p;
    }
    shortest_[i] = shortest;
    // A voice without a usable period reports level 0, so a level above 0 comes with a period
    // above 0.
    loudest_[i] = shortest > 0.0 ? loudest : 0.0;
  }
}

/*
 * Turns MIDI messages into a set of voices whose pitch and level advance sample by sample.
 * Messages change which keys are down and which voice plays which key; step() then moves the
 * wheel, envelopes and glides, and its results are what callers read. A key can be down without a
 * voice: it keeps its age and velocity and takes over a voice when another key is released.
 * Configure before playing, because the steps depend on the sample rate.
 */
#include "midi/note_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

bool notePriorityFromName(const char* text, NotePriority& priority) {
  static const struct { const char* name; NotePriority priority; } names[] = {
      {"last", NotePriority::Last}, {"oldest", NotePriority::Oldest}, {"high", NotePriority::High},
      {"low", NotePriority::Low}};
  for (const auto& n : names)
    if (std::strcmp(text, n.name) == 0) {
      priority = n.priority;
      return true;
    }
  return false;
}

namespace {

// The per-sample step that covers 0 ... 1 in `ms` milliseconds (1: at once).
double stepFor(double ms, double rate) {
  // 2 ms at 48000 Hz is 96 samples, a step of 1/96; anything shorter than one sample completes in
  // a single step.
  const double samples = ms * 0.001 * rate;
  return samples >= 1.0 ? 1.0 / samples : 1.0;
}

}  // namespace

void NotePlayer::configure(const NotePlayerSettings& settings, double sampleRate, int wheelRampSamples) {
  const int before = settings_.voices;
  settings_ = settings;
  settings_.voices = std::clamp(settings.voices, 1, kMaxVoices);
  if (!(settings_.bendRange > 0.0)) settings_.bendRange = 12.0;
  attackStep_ = stepFor(settings_.attackMs, sampleRate);
  releaseStep_ = stepFor(settings_.releaseMs, sampleRate);
  glideStep_ = stepFor(settings_.glideMs, sampleRate);
  // At least 1, because receive() divides by it.
  wheelRamp_ = std::max(1, wheelRampSamples);
  // Voices beyond a smaller count fade out.
  for (int i = settings_.voices; i < before && i < kMaxVoices; ++i) voices_[i].held = false;
}

// Equal keys under High and Low fall back to the newer press.
bool NotePlayer::prefers(std::uint64_t ageA, int keyA, std::uint64_t ageB, int keyB) const {
  switch (settings_.priority) {
    case NotePriority::Oldest: return ageA < ageB;
    case NotePriority::High: return keyA != keyB ? keyA > keyB : ageA > ageB;
    case NotePriority::Low: return keyA != keyB ? keyA < keyB : ageA > ageB;
    default: return ageA > ageB;
  }
}

void NotePlayer::start(int slot, int key, double velocity) {
  PlayerVoice& v = voices_[slot];
  // A voice taken over while it still sounds keeps its envelope, so the level does not restart
  // from silence.
  const bool legato = v.active && v.envelope > 0.0;
  v.active = true;
  v.held = true;
  v.key = key;
  v.velocity = velocity;
  // The age of the key press, not of this start: a key that waited for a voice keeps its place in
  // the order.
  v.age = downAge_[key];
  if (!legato) v.envelope = 0.0;
  v.glideFrom = lastPitch_ >= 0.0 && settings_.glideMs > 0.0 ? lastPitch_ : key;
  v.glided = v.glideFrom == key ? 1.0 : 0.0;
  v.semitones = v.glideFrom + wheel_;
}

void NotePlayer::press(int key, double velocity) {
  // This may hand the key's voice to a waiting key, so the search below starts from the state
  // after the release.
  if (down_[key]) release(key);  // a repeated note-on plays the key afresh
  down_[key] = true;
  downVelocity_[key] = velocity;
  downAge_[key] = ++presses_;
  const int n = voiceCount();
  int slot = -1;
  for (int i = 0; i < n && slot < 0; ++i)
    if (!voices_[i].active) slot = i;
  if (slot < 0) {
    // Every voice busy: one that is only releasing, the oldest of them, else the held
    // note the priority likes least, if it likes the new one more.
    for (int i = 0; i < n; ++i)
      if (!voices_[i].held && (slot < 0 || voices_[i].age < voices_[slot].age)) slot = i;
    if (slot < 0) {
      int least = 0;
      for (int i = 1; i < n; ++i)
        if (prefers(voices_[least].age, voices_[least].key, voices_[i].age, voices_[i].key)) least = i;
      // With one voice and Low priority, pressing 64 while 60 is held leaves 60 sounding, and 64
      // waits.
      if (prefers(downAge_[key], key, voices_[least].age, voices_[least].key)) slot = least;
    }
  }
  if (slot < 0) return;  // waits, held, for a voice
  start(slot, key, velocity);
}

void NotePlayer::release(int key) {
  if (!down_[key]) return;
  down_[key] = false;
  for (int i = 0; i < voiceCount(); ++i) {
    PlayerVoice& v = voices_[i];
    if (!(v.held && v.key == key)) continue;
    // The best key that waits without a voice takes this one, legato.
    int best = -1;
    for (int k = 0; k < 128; ++k) {
      if (!down_[k]) continue;
      bool sounding = false;
      for (int j = 0; j < voiceCount() && !sounding; ++j) sounding = voices_[j].held && voices_[j].key == k;
      if (!sounding && (best < 0 || prefers(downAge_[k], k, downAge_[best], best))) best = k;
    }
    if (best >= 0) {
      // The wheel is taken out here because start() adds it again; the glide then begins at the
      // pitch this voice had reached.
      lastPitch_ = v.semitones - wheel_;
      start(i, best, downVelocity_[best]);
    } else {
      v.held = false;
    }
  }
}

void NotePlayer::receive(MidiMessage m) {
  // Clears the top bit of both data bytes, which keeps the key within the 128-entry arrays.
  m &= 0x007F7FFFu;
  const unsigned status = m & 0xFF;
  const unsigned kind = status >> 4;
  if (settings_.channel > 0 && static_cast<int>(status & 0x0F) + 1 != settings_.channel) return;
  const int data1 = static_cast<int>((m >> 8) & 0x7F);
  const int data2 = static_cast<int>((m >> 16) & 0x7F);
  if (kind == 0x9 && data2 > 0) {
    press(data1, data2 / 64.0);
  } else if (kind == 0x8 || kind == 0x9) {
    release(data1);
  } else if (kind == 0xB && data1 == 123) {
    // All notes off (a sequencer's stop, a panic button): every key let go.
    std::fill(std::begin(down_), std::end(down_), false);
    // The voices stay active and fade out in step().
    for (PlayerVoice& v : voices_) v.held = false;
  } else if (kind == 0xE) {
    // Full bend, either way, is the range: (value - 8192) / 8192 of it.
    const int value = data1 | data2 << 7;
    // The centre 8192 gives 0 and 0 gives minus the full range; the highest value, 16383, stops
    // 1/8192 short of it.
    wheelTarget_ = (value - 8192) / 8192.0 * settings_.bendRange;
    wheelStep_ = (wheelTarget_ - wheel_) / wheelRamp_;
    wheelLeft_ = wheelRamp_;
  }
}

void NotePlayer::step() {
  if (wheelLeft_ > 0) {
    // The last step assigns the target itself, so rounding in the added steps leaves no offset.
    wheel_ = --wheelLeft_ == 0 ? wheelTarget_ : wheel_ + wheelStep_;
  }
  // Runs over all the voices, not just the configured count, so those cut off by a smaller count
  // can finish their release.
  for (int i = 0; i < kMaxVoices; ++i) {
    PlayerVoice& v = voices_[i];
    if (!v.active) continue;
    if (v.held && i < voiceCount()) {
      v.envelope = std::min(1.0, v.envelope + attackStep_);
    } else {
      v.held = false;
      v.envelope -= releaseStep_;
      if (v.envelope <= 0.0) {
        v.envelope = 0.0;
        v.active = false;
      }
    }
    if (v.glided < 1.0) v.glided = std::min(1.0, v.glided + glideStep_);
    const double pitch = v.glideFrom + (v.key - v.glideFrom) * v.glided;
    // Only the voice of the latest press matches; while that key waits without a voice, the
    // previous value stays.
    if (v.age == presses_) lastPitch_ = pitch;  // where the next note's glide starts
    v.semitones = pitch + wheel_;
    v.level = v.velocity * v.envelope;
  }
}

double NotePlayer::loudness() const {
  double sum = 0.0;
  for (const PlayerVoice& v : voices_)
    if (v.active) sum += v.level * v.level;
  // Two voices at level 1 give about 1.41, not 2.
  return std::sqrt(sum);
}

void NotePlayer::reset() {
  for (PlayerVoice& v : voices_) v = PlayerVoice{};
  // Old velocities and ages may remain, since press() rewrites them before a key is marked down
  // and read.
  std::fill(std::begin(down_), std::end(down_), false);
  presses_ = 0;
  lastPitch_ = -1.0;
  wheel_ = wheelTarget_ = wheelStep_ = 0.0;
  wheelLeft_ = 0;
}

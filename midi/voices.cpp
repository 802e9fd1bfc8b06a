/*
 * Assigns notes to a limited set of voices, numbering the presses so that the oldest note can give
 * way.
 */
#include "midi/voices.h"


void VoiceBank::setCount(int count) {
  const int clamped = count < 1 ? 1 : count > kMaxVoices ? kMaxVoices : count;
  // The other loops look only at the first count_ voices, so a note left above a smaller count
  // could not be released.
  if (clamped != count_) releaseAll();
  count_ = clamped;
}

int VoiceBank::press(unsigned note, unsigned velocity) {
  int chosen = -1;
  for (int i = 0; i < count_ && chosen < 0; ++i)
    if (voices_[i].sounding && voices_[i].note == note) chosen = i;
  for (int i = 0; i < count_ && chosen < 0; ++i)
    if (!voices_[i].sounding) chosen = i;
  if (chosen < 0) {
    chosen = 0;
    // All voices are sounding here; with ages 5, 3 and 7, voice 1 is replaced.
    for (int i = 1; i < count_; ++i)
      if (voices_[i].age < voices_[chosen].age) chosen = i;
  }
  voices_[chosen] = Voice{true, note, velocity, ++presses_};
  return chosen;
}

void VoiceBank::release(unsigned note) {
  for (int i = 0; i < count_; ++i)
    if (voices_[i].sounding && voices_[i].note == note) voices_[i].sounding = false;
}

void VoiceBank::releaseAll() {
  for (Voice& v : voices_) v.sounding = false;
}

int VoiceBank::sounding() const {
  int n = 0;
  for (int i = 0; i < count_; ++i) n += voices_[i].sounding ? 1 : 0;
  return n;
}

#include "midi/midi_note_state.h"

#include <cmath>

#include "midi/midi_in_port.h"
#include "midi/midi_pitch.h"

namespace {

// Data bytes carry seven bits. A malformed message with a high bit set in a data byte
// would otherwise index past the end of noteFrequencies or bend far beyond the wheel.
MidiMessage maskDataBytes(MidiMessage m) { return m & 0x007F7FFFu; }

}  // namespace

void MidiNoteState::drain(MidiInPort& port, int voiceCount) {
  voices.setCount(voiceCount);
  MidiMessage m = 0;
  while (port.read(m)) receive(m);
}

void MidiNoteState::receive(MidiMessage m) {
  m = maskDataBytes(m);
  unsigned kind = (m >> 4) & 0xF;
  const unsigned data1 = (m >> 8) & 0xFF;
  unsigned data2 = (m >> 16) & 0xFF;
  if (kind == 0x8) {
    // A note-off releases exactly as a note-on with velocity 0 on its channel does.
    m = (m & 0x0000FF0Fu) | 0x90u;
    kind = 0x9;
    data2 = 0;
  }
  if (kind == 0x9) {
    if (data2 != 0) {
      lastNoteMessage = m;
      notesHeld += 1;
      voices.press(data1 & 0x7F, data2);
    } else {  // a note-on with velocity 0 is a release
      voices.release(data1 & 0x7F);
      notesHeld -= 1;
      if (notesHeld <= 0) lastNoteMessage = m;
    }
  } else if (kind == 0xE) {
    pitchBend = static_cast<float>(data1) * 0.0078125f + static_cast<float>(data2) - 64.0f;
  } else if (kind == 0xB && data1 == 123) {
    // All notes off (a sequencer's stop, a panic button): the last note, released.
    voices.releaseAll();
    notesHeld = 0;
    lastNoteMessage &= 0x0000FF00u;
    lastNoteMessage |= 0x90u;
  }
}

void MidiNoteState::apply(float& gain, float& pitch, float sampleRate) const {
  const unsigned note = (lastNoteMessage >> 8) & 0x7F;
  const unsigned velocity = (lastNoteMessage >> 16) & 0x7F;
  const double basePeriod =
      std::trunc(static_cast<double>(sampleRate) / static_cast<double>(noteFrequencies[note]));
  const double bend =
      std::pow(static_cast<double>(1.0653f), static_cast<double>(pitchBend) * 0.171875);
  pitch = static_cast<float>(basePeriod / bend);
  gain = static_cast<float>(static_cast<double>(velocity) * static_cast<double>(gain) * 0.015625);
}

void MidiNoteState::reset() {
  lastNoteMessage = 0;
  notesHeld = 0;
  pitchBend = 0.0f;
  voices.releaseAll();
}

// What the keyboard has played so far, as the synthesis reads it: the last note message,
// the notes held, the wheel and the chord's voices. One per engine; plain state, read and
// written on the engine's thread only.
#pragma once

#include <cstdint>

#include "midi/midi_message.h"
#include "midi/voices.h"

class MidiInPort;

struct MidiNoteState {
  MidiMessage lastNoteMessage = 0;  // the last note-on (or the release that ended the last note)
  std::int32_t notesHeld = 0;
  float pitchBend = 0.0f;           // -64 ... 64 (just under)
  VoiceBank voices;

  // Reads every waiting message of `port` into the state through receive(). `voiceCount`
  // (1 ... 16) is the chord's size. Never blocks or allocates.
  void drain(MidiInPort& port, int voiceCount);

  // One message (a note-off, 0x80, is read as the note-on with velocity 0 of its channel
  // and note; all-notes-off, controller 123, releases every note and silences the last
  // one; data bytes are cut to seven bits; every other kind is dropped). Never allocates.
  void receive(MidiMessage m);

  // Replaces `pitch` by the last note's period (the note table's frequency at the
  // single-precision `sampleRate`, truncated to whole samples, then bent) and scales
  // `gain` by velocity / 64.
  void apply(float& gain, float& pitch, float sampleRate) const;

  // Back to nothing played.
  void reset();
};

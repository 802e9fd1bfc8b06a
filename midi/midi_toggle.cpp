/*
 * Flips MIDI pitch control, opening the input port when there is none yet.
 */
#include "midi/midi_toggle.h"

#include <cstdio>

#include "midi/midi_in_port.h"
#include "state/app_state.h"

void toggleMidiPitch() {
  app.midiPitchEnabled = !app.midiPitchEnabled;
  if (!app.midiPort) {
    app.midiPort = new MidiInPort;
    if (!app.midiPort->open(0)) {
      std::fputs("cannot open MIDI input 0 (default)\n", stderr);
      delete app.midiPort;
      app.midiPort = nullptr;
      // Overrides the flip above, so the report below says "not ".
      app.midiPitchEnabled = false;
    }
  }
  std::fprintf(stderr, "%susing MIDI input as pitch\n", app.midiPitchEnabled ? "" : "not ");
}

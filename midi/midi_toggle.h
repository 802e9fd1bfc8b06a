// Switching MIDI pitch control on and off (the 'm' key).
#pragma once

// Toggles app.midiPitchEnabled. While no port exists it creates app.midiPort and opens
// MIDI input device 0; if that fails it prints "cannot open MIDI input 0 (default)",
// destroys the port again (so the next call retries) and leaves the control off. Then it
// reports the new state: "using MIDI input as pitch", prefixed "not " when off. An opened
// port stays open for the rest of the run. GUI thread, between pictures.
void toggleMidiPitch();

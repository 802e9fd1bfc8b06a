// The tests' MIDI keyboard playing vokari: one message sent, then time for the program to
// take it (one JACK period to arrive, the next frame to read it) before anything is
// recorded. vokari says nothing per note, so the wait is a fixed one.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "tests/clients/jack_midi_sender.h"

// Sends `bytes` on `keys` (open), waits until it went out and 200 ms more. A failure to
// send fails the calling test.
void key(JackMidiSender& keys, std::initializer_list<std::uint8_t> bytes);

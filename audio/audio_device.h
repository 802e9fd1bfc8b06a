// The sound-server side of vokari: the one full-duplex stream, app.inputChannels and
// app.outputChannels float channels, on the interface app.audioApi names (by default JACK
// when a JACK server answers, else what RtAudio finds: PulseAudio, PipeWire's Pulse, or
// ALSA). Under JACK vokari is a libjack client of its own (audio/jack_device.h); the other
// interfaces go through RtAudio, whose own warnings never reach the terminal. The stream's
// callback is the stream callback (audio/stream_callback.h), which hands each period to the frame engine.
#pragma once

#include <cstdio>

// Opens the stream (GUI thread, once, after initGraphics) asking for blocks of
// requestedBlockSize() at app.sampleRate on the devices app.inputDevice / app.outputDevice
// name (the defaults when null), and stores the block size the device granted in
// `granted`. Under JACK, without --srate (app.sampleRateGiven false) a server at another
// rate sets app.sampleRate to its own, with one "vokari: " line. True when the stream is
// open; false after printing the reason and "error: cannot open audio device for
// capture/playback...".
bool openAudio(unsigned& granted);

// Starts the opened stream and registers stopAudio with std::atexit (GUI thread, after the
// frame cycle has adopted the grant: initFrameCycle). True when the stream runs; false
// after printing the reason and "error: cannot start the audio stream...".
bool startAudio();

// Stops and closes the stream if there is one, so no callback runs afterwards. Idempotent;
// GUI thread. Every orderly exit calls it before the buffers go away. Returns within about
// 500 ms even when the sound server no longer answers (the library's calls run on a stop
// thread of their own); from its start on, any callback that still comes only plays
// silence (beginSilence).
void stopAudio();

// True once the sound server has gone away under the open stream (killed, restarted, or it
// dropped vokari): the stream no longer calls back, and only reopenAudio brings it back.
// Any thread; one atomic load.
bool audioStreamLost();

// Closes what is left of a lost stream and opens it again on the same interface, printing
// nothing: true with the new grant in `granted` (adopt it, then restartAudio). False while
// the server is still gone. GUI thread; returns quickly when no server answers.
bool reopenAudio(unsigned& granted);

// Starts a stream reopened by reopenAudio, printing nothing. True when it runs.
bool restartAudio();

// The sample rate the open stream's device runs at now, and in `changes` how often it has
// changed since the stream opened: under JACK the server's latest rate (PipeWire's graph
// may change it while vokari runs); through RtAudio or vokari's ALSA client the stream's own
// rate, which never changes (0 before open). GUI thread.
unsigned audioDeviceRate(unsigned& changes);

// The rate the frame cycle is set up for (after it followed a change): under JACK, while
// the server runs at another rate every block is silence and reaches no audioCallback.
// Nothing to do through RtAudio. GUI thread.
void runAudioAt(unsigned rate);

// The interface the stream is open on: "JACK", "PulseAudio" or "ALSA" ("" before open).
const char* audioInterfaceName();

// The samples a captured sample waits in the interface itself, beyond vokari's own
// blocks, for a grant of `granted` samples: 0 under JACK; one block through RtAudio's
// Pulse and ALSA backends, which call back before they read the period's capture (the
// Pulse server is asked to buffer one block of output, no more).
unsigned interfaceDelaySamples(unsigned granted);

// Writes every device of every interface that answers to `out`, one line each:
// "INTERFACE INDEX: 'NAME' (I in, O out, R Hz)", the defaults marked. GUI thread, no
// stream open. Returns the number of devices listed.
int listAudioDevices(std::FILE* out);

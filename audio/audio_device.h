// The sound-server side of vokari: the one full-duplex RtAudio stream, opened on the
// default devices, one float channel each way. Its callback is the block exchange's
// audioCallback (audio/block_exchange.h).
#pragma once

// Opens the stream (GUI thread, once, after initGraphics) asking for blocks of
// requestedBlockSize() at app.sampleRate, and stores the block size the device granted in
// `granted`. True when the stream is open; false after printing the library's message and
// "error: cannot open audio device for capture/playback...".
bool openAudio(unsigned& granted);

// Starts the opened stream and registers stopAudio with std::atexit (GUI thread, after the
// frame cycle has adopted the grant: initFrameCycle). True when the stream runs; false
// after printing the library's message and "error: cannot start the audio stream...".
bool startAudio();

// Stops and closes the stream if there is one, so no callback runs afterwards. Idempotent;
// GUI thread. Every orderly exit calls it before the buffers go away. Returns within about
// 500 ms even when the sound server no longer answers (the library's calls run on a stop
// thread of their own); from its start on, any callback that still comes only plays
// silence (beginSilence).
void stopAudio();

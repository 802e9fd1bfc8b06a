// vokari with a sound file as its input (--play=FILE): an output-only stream on the
// default output device whose callback takes each block from playInput; or, when no
// output device opens, a pacer thread that hands the blocks to the callback at real-time
// pace and drops what it would play. Either way the frame cycle sees the blocks as from a
// microphone. Beside audio_device (the duplex stream of live input), not instead of it.
#pragma once

// Opens the output stream at app.sampleRate asking for requestedBlockSize(), or, when no
// device opens, readies the pacer with that size (printing one line saying so). Stores the
// block size in `granted`. Always true: without a device vokari plays silently. GUI
// thread, once.
bool openFilePlayback(unsigned& granted);

// Starts the stream or the pacer; registers stopFilePlayback with std::atexit. False
// after the library's message when the stream cannot start. GUI thread.
bool startFilePlayback();

// Stops the stream or the pacer, so no callback runs afterwards (within about 500 ms).
// Idempotent; any thread that ends the process.
void stopFilePlayback();

// True when no device opened and the pacer runs the callback.
bool playingWithoutDevice();

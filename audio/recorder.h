// Recording what vokari plays (--record=FILE.wav): a two-channel 32-bit float WAV, the
// played output in channel 1 and the input it answered in channel 2, sample for sample
// what went to and came from the sound card.
//
// Threads
// - GUI thread: startRecording before the stream opens, stopRecording after it stopped
//   (also run by exit(): 'q', the window's close and a lost stream all end there).
// - Audio thread: pushRecording from the stream callback: copies into a lock-free
//   single-writer queue, allocates nothing, locks nothing, writes no file, never waits.
// - Writer thread (its own): empties the queue into the file.
#pragma once

#include <string>

// The status a run ends with when its recording could not be written completely.
constexpr int kRecordingFailedStatus = 1;

// Starts a temporary file beside `path` (unnamed where the file system allows) for a WAV at
// `rate` Hz, refusing a path that cannot be written (false with `error` set to the
// reason); the file takes the name `path` only when stopRecording completes it, so a file
// already there is untouched until then. Allocates the queue (10 s), starts the writer
// thread, has exit() finish the file (and end the run with kRecordingFailedStatus when
// it could not be written completely), and catches SIGINT and SIGTERM: the writer then
// completes and names the file before the signal ends the process as usual. A failed
// write is said on standard error when it happens. Allocates; GUI thread; once.
bool startRecording(const std::string& path, int rate, std::string& error);

// Whether a recording runs (any thread; one atomic load).
bool recording();

// Queues `frames` played samples and the `frames` input samples they answered. Audio
// thread. A queue too full to take them drops the block and counts its samples.
void pushRecording(const float* played, const float* input, unsigned frames);

// From now on pushRecording queues nothing: the file keeps what it has, at its own rate,
// and stopRecording completes it as usual (at exit). For a stream that now runs at another
// rate than the file's. Any thread; one atomic store. Idempotent.
void endRecordingInput();

// Stops queueing, lets the writer empty the queue, completes and closes the file; says
// on standard error how many samples were lost if any were. Idempotent; GUI thread (or
// exit), after the stream has stopped calling back.
void stopRecording();

// Stops as stopRecording does but drops the temporary file: the path keeps what it held.
// For a start that failed before any sound.
void discardRecording();

// Whether `recordPath` names the existing file `otherPath` names (the same inode: a link
// or another spelling included), which recording would replace.
bool recordingWouldReplace(const std::string& recordPath, const std::string& otherPath);

// Samples dropped so far because the queue was full.
long long recordingSamplesLost();

// The choice of the interface the stream is opened on, and the stop every exit runs. By
// default JACK when a JACK server answers, else vokari's ALSA client when RtAudio, left to
// choose, would take ALSA, else RtAudio (PulseAudio, PipeWire's Pulse); --api= names one.
// The stream's callback is the stream callback (audio/stream_callback.h), which hands each
// period to the frame engine.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "audio/audio_backend.h"
#include "audio/audio_options.h"

// Chooses the backend as options.api says and opens the stream on it, asking for blocks
// of `block` at options.sampleRate. The open backend with its grant; null with the reason
// in `error` (its lines, possibly none: the caller adds "error: cannot open audio device
// for capture/playback..."). A JACK server that answers but refuses vokari is the answer:
// no other interface then. GUI thread, once.
std::unique_ptr<AudioBackend> openAudio(const AudioOptions& options, unsigned block, AudioGrant& grant,
                                        std::string& error);

// From now on stopAudio stops `backend` (which must live until the process ends); the
// first call registers stopAudio with std::atexit, so that whatever calls exit(), no
// callback runs into released memory. GUI thread, before the stream starts.
void stopAudioOnExit(AudioBackend& backend);

// Stops the stream stopAudioOnExit named, if any, so no callback runs afterwards.
// Idempotent; GUI thread (or an exit). Every orderly exit calls it before the buffers go
// away. Returns within about 500 ms even when the sound server no longer answers (the
// library's calls run on a stop thread of their own); from its start on, any callback
// that still comes only plays silence (beginSilence).
void stopAudio();

// Writes every device of every interface that answers to `out`, one line each:
// "INTERFACE INDEX: 'NAME' (I in, O out, R Hz)", the defaults marked. GUI thread, no
// stream open. Returns the number of devices listed.
int listAudioDevices(std::FILE* out);

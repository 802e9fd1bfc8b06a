// vokari's own ALSA client: the stream under --api=alsa, talking to libasound directly
// (RtAudio stays for PulseAudio). One thread of its own reads the capture, whatever it
// has, into a small store and calls the stream callback once per block on
// the playback's clock (audio/alsa_pacer.h), with the block that is there; so a plugin
// that delivers the capture in bursts (ALSA's pulse plugin) does not bring callbacks in
// back-to-back pairs. The playback starts with a cushion of silence; under- and overruns
// are recovered silently; a device that fails for good (a sound server that went away)
// is reported as lost, and the client can be opened again. The audio device
// (audio/audio_device.h) chooses it.
//
// Threads: open, start, close and the device names on the GUI thread (or the device's
// stop thread); the stream's own thread calls audioCallback.
#pragma once

#include <string>

// Opens `capturePcm` for app.inputChannels and `playbackPcm` for app.outputChannels
// float channels at app.sampleRate exactly, asking for blocks of requestedBlockSize();
// the block size comes back in `granted`. False after printing one "vokari: " line
// unless `quiet` (the PCM's name and the library's reason; a capture device with fewer
// channels than --carrier needs has its own line). Allocates the capture store and the
// scratch buffers (set-up). GUI thread, no stream open.
bool openAlsa(const std::string& capturePcm, const std::string& playbackPcm, unsigned& granted, bool quiet);

// Starts the capture and the stream's thread; the playback starts once the first block
// has been captured. True when the thread runs; false after a line unless `quiet`.
bool startAlsa(bool quiet);

// Stops the thread and closes both PCMs, if open. Idempotent.
void closeAlsa();

// True once the device has failed in a way no recovery mends (the sound server behind
// the plugin went away): the thread has ended and only a new openAlsa brings the stream
// back. Any thread; one atomic load.
bool alsaStreamLost();

// The samples a captured sample waits in the client and the device beyond vokari's own
// blocks, as the pacing keeps them, for blocks of `granted`: the capture's fragment and
// the playback's cushion.
unsigned alsaInterfaceDelaySamples(unsigned granted);

// The PCM name of ALSA device number `index` as RtAudio's ALSA interface numbers them
// (every PCM device of every card, "hw:C,D", in the library's order, then "default"), so
// --list-devices and --input/--output agree. "" when there is no such device.
std::string alsaPcmName(unsigned index);

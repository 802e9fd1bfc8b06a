// vokari's own JACK client: the stream under a JACK server (jackd, or PipeWire's JACK),
// talking to libjack directly. Each process cycle hands the cycle's own capture to the
// stream callback and plays what it returns in the same cycle, so the delay
// is the program's alone; a period change of the server reaches audioCallback as a new
// frame count (the frame cycle re-adopts it), a rate change as silence until the frame
// cycle has followed it (jackServerRate, setJackRunningRate); the server's death is reported, and the
// client can be opened again. The audio device (audio/audio_device.h) chooses it.
//
// Threads: open, start, close and the listing on the GUI thread (or the device's stop
// thread); the process callback on JACK's thread; the shutdown notice on a thread of
// libjack's.
#pragma once

#include <vector>

#include "audio/device_choice.h"

// What openJack found.
enum class JackOpen { Opened, NoServer, Failed };

// Opens the client app.clientName (no server is started: JackNoStartServer), registers
// app.inputChannels ports "inport N" and app.outputChannels ports "outport N", and finds
// the devices app.inputDevice / app.outputDevice name when app.autoConnect (an unknown
// one: its line listing the devices, Failed). The server's
// period comes back in `granted` and its rate in `rate`. NoServer when no server answers
// (nothing printed); Failed after printing one line unless `quiet`. Allocates the cycle's
// scratch buffer (set-up). GUI thread, no client open.
JackOpen openJack(unsigned& granted, unsigned& rate, bool quiet);

// Activates the client; with app.autoConnect, connects physical capture ports (of the
// device chosen at open, else the first that are not monitors) to the input ports and the
// output ports to physical playback ports (likewise): never one of vokari's outputs to
// anything but a physical playback port. Prints a failure unless `quiet`. True when the
// client runs.
bool startJack(bool quiet);

// Deactivates and closes the client, if any; safe after the server has gone. Idempotent.
void closeJack();

// True once the server has shut the client down (killed, stopped, or it threw vokari out)
// since the last openJack; or, for a server that does not say so (PipeWire's JACK), once
// no process cycle has come for 2 s and a probe client (opened on a thread of its own,
// which is all a stopped server can hold) got through after the last cycle. GUI thread
// (the probe starts here).
bool jackStreamLost();

// The sample rate the server announced last (its sample-rate callback: PipeWire's graph may
// change it while vokari runs), 0 without a client; `changes` counts its changes since the
// open. GUI thread (atomic loads).
unsigned jackServerRate(unsigned& changes);

// The rate vokari's blocks are made for (openJack sets the server's): while the server runs
// at another, every process cycle plays silence and calls no audioCallback. Any thread; one
// atomic store.
void setJackRunningRate(unsigned rate);

// The devices of the server that answers: the clients that own physical ports (for
// example "system"), with their counts of capture ports (physical outputs) and playback
// ports (physical inputs). Empty without a server. Opens and closes a client of its own
// when none is open. GUI thread.
std::vector<DeviceEntry> listJackDevices(unsigned& rate);

// When the ALSA client (audio/alsa_device.h) calls the stream callback: plain state,
// no device, so it is tested with made-up clocks. Through ALSA's pulse plugin the capture
// arrives in fragments and the playback's room grows in jumps, so a loop paced by either
// calls back in back-to-back pairs, and the second of a pair plays silence (the frame
// cycle answers one callback at a time). The pacer calls back on the playback clock
// instead: when the playback holds no more than `target` frames still to play and a
// whole captured block is there, never sooner than `minGap` frames after the last
// callback unless the playback runs low, and it keeps the playback's cushion and the
// capture's backlog within bounds. What the capture store holds beyond the block it hands
// over is delay too; when it has stayed above what a trim keeps for `trimWindow`
// callbacks (a capture that came late once), all but that is dropped, once: back to the
// shortest steady delay. A trim keeps an eighth of a block, or the largest piece the
// capture arrived in during the window when that is more (a block then still arrives
// whole before the playback runs low).
//
// A playback that stops moving while the capture goes on (PipeWire's ALSA plugin: when it
// holds less than the server's cycle as a cycle comes it plays none of it, and its
// delay then stays where it is, above the target) is fed anyway: once `stuck` frames of
// time have gone by since the last callback and a block is there, it is called back.
//
// All quantities are frames at the stream's rate. One thread (the ALSA client's).
#pragma once

#include <cstddef>

struct AlsaPacing {
  std::size_t block = 1024;    // frames per callback
  std::size_t target = 512;    // call back once the playback holds no more than this
  std::size_t low = 128;       // below this the playback is about to run dry
  std::size_t minGap = 512;    // least time between two callbacks, unless running low
  std::size_t backlog = 2048;  // captured frames beyond one block that may wait
  std::size_t keep = 128;      // captured frames a trim leaves beyond the block, at least
  std::size_t trimAbove = 256; // a surplus that stays above this (and above what is kept
                               // plus `keep`) for the window is trimmed
  int trimWindow = 64;         // callbacks
  std::size_t stuck = 2048;    // this long without a callback: call back all the same
};

// The pacing for a block of `block` frames (at least 1): target half a block and at most
// 512 frames (the server's fragments need no more; a longer one is only delay), low an
// eighth of one, gap half of one, backlog two blocks (what a late capture left behind
// stays as cushion for the next: a block of silence once, not again and again), keep an
// eighth of one, trim above a quarter of one, over 65536 frames of callbacks (64 blocks of
// 1024, about 3 s at 22050 Hz) and 16 callbacks at least, stuck after two blocks.
AlsaPacing pacingForBlock(std::size_t block);

enum class AlsaStep {
  Wait,            // nothing to do yet: look again after the next capture or a few ms
  Callback,        // take a block from the capture, call back, write its answer
  Silence,         // the playback runs dry and no block is there: write a block of zeros
  DropBlock,       // the capture holds too much: drop its oldest block, then ask again
};

class AlsaPacer {
 public:
  explicit AlsaPacer(const AlsaPacing& pacing = AlsaPacing{}) : p_(pacing) {}
  const AlsaPacing& pacing() const { return p_; }

  // What to do now, with `captured` frames waiting in the capture store, `queued` frames
  // still to play in the playback (its delay) and `sinceLast` frames of time since the
  // last callback (or silence block). No allocation.
  AlsaStep next(std::size_t captured, std::size_t queued, std::size_t sinceLast) const;

  // Silence frames to write before starting the playback, so that its first callback
  // finds it holding `target` frames.
  std::size_t prefill() const { return p_.target; }

  // A read brought `frames` frames from the capture.
  void noteCapture(std::size_t frames);

  // After a callback took its block, with `left` frames still in the capture store: how
  // many of the oldest to drop now (0 but at the end of a window whose least `left`
  // stayed above the threshold; then that least minus what is kept). No allocation.
  std::size_t trimAfterCallback(std::size_t left);

  // Forgets the window (the stream starts again).
  void restart();

 private:
  AlsaPacing p_;
  int seen_ = 0;
  std::size_t least_ = 0, largestPiece_ = 0;
};

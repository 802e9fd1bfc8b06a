// The one callback every stream calls, once per device period on its audio thread, and
// what it hands the period to: a BlockProcessor (the frame engine, through the program
// that owns it). The callback copies the capture aside, lets the processor write the
// block to play, and queues both for --record. It allocates nothing, locks nothing,
// prints nothing and never waits.
//
// Threads
// - Audio thread: audioCallback, and carrierCapture() just before it.
// - Set-up thread (the GUI's): setBlockProcessor, holdProcessing / releaseProcessing
//   around anything that must not overlap a processBlock (preparing the engine anew).
// - Stop thread: the device's stop runs on a thread of its own; from the moment it begins
//   audioCallback only plays silence (beginSilence).
#pragma once

// What the callback hands each period to.
class BlockProcessor {
 public:
  virtual ~BlockProcessor() = default;
  // `frames` captured samples in `input`, the second input's in `carrier` (null without
  // one); writes `frames` samples to play to `output` (never the same memory as input).
  // Audio thread; must not allocate, lock or wait.
  virtual void processBlock(const float* input, const float* carrier, float* output,
                            unsigned frames) = 0;
};

// Installs the processor (null: none, silence). Waits until no callback uses the previous
// one. Set-up thread.
void setBlockProcessor(BlockProcessor* processor);

// Whether the callback passes a second input channel on as the carrier (the device opens
// two input channels). Set-up thread, before the stream starts.
void setCarrierChannel(bool on);

// Holds the processor off: from return on, no processBlock runs (callbacks play silence)
// until releaseProcessing. Waits (briefly: at most one period) for a callback under way.
// Set-up thread; calls nest.
void holdProcessing();
void releaseProcessing();

// Where the device's glue puts the carrier's samples of the block it is about to hand to
// audioCallback: kMaxFrameSize floats, fixed storage. Audio thread.
float* carrierCapture();

// The stream callback: `buffer` holds `frames` captured samples on entry and the samples
// to play on return. Always returns 0. More than kMaxFrameSize frames, no processor, a
// hold or a stop play silence.
int audioCallback(void* buffer, unsigned int frames, void* userData);

// From now on audioCallback plays silence and touches nothing else. Any thread; one
// atomic store.
void beginSilence();

// The block size asked of the device for frames of `frameSize` samples: the frame,
// halved in overlap-add mode (`overlapAdd`); 0 for a frame of no samples.
unsigned requestedBlockSize(int frameSize, bool overlapAdd);

// What speech tools read from a sound: at instants i * timeStep (i = 0, 1, ...) the
// accurate tracker's pitch and the first three formants, measured on the input itself
// (not the emphasised frame) as it streams in, for the PitchTier, the formant table and the
// analysis CSV (which reads them at each rendered frame's centre).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/speech_settings.h"

struct SpeechMeasure {
  double time = 0.0;             // s
  double f0 = 0.0;               // Hz, 0 unvoiced
  double formant[3] = {};        // Hz, 0 where none was found
  double bandwidth[3] = {};      // Hz, 0 where none was found
};

// The time of the centre of a frame of `frameSize` samples starting at input index `start`
// at `rate`: sample i lies at (i + 0.5) / rate, so the centre is (start + frameSize / 2) /
// rate.
double frameCentreTime(std::int64_t start, int frameSize, int rate);

// The measures of a mono sound pushed in order, block by block, with bounded memory: an
// instant is measured once the samples its windows reach have come (silence before the
// start and after the end), and given out once the pitch path has decided it. The
// frames' analyses run on `workers` threads when there are any; the path and the order
// of the results stay on the caller's thread. One thread calls every member.
class SpeechMeasureStream {
 public:
  SpeechMeasureStream();
  ~SpeechMeasureStream();  // stops the workers
  SpeechMeasureStream(const SpeechMeasureStream&) = delete;
  SpeechMeasureStream& operator=(const SpeechMeasureStream&) = delete;

  // `rate` > 0; `settings` as checkSpeechSettings accepts them; `peak`: the loudness
  // reference of the whole input (signalPeak), or 0 to use the peak of the samples seen so
  // far (an input that can be read only once); `workers` >= 0 threads besides the caller.
  // False with `error` when the trackers cannot run at this rate. Allocates.
  bool start(int rate, const SpeechSettings& settings, double peak, int workers, std::string& error);

  // The next `count` samples of the input. May wait for the workers when they lag.
  void push(const float* samples, int count);
  // The input has ended: every instant up to `lastTime` s (at least those within the
  // input) is measured and decided.
  void finish(double lastTime);
  // The next measured instant, in time order; false when none waits.
  bool pop(SpeechMeasure& m);

  double timeStep() const { return settings_.timeStep; }

 private:
  struct Job;
  struct Analysers;
  long instantStart(long i, int length) const;
  long neededEnd(long i) const;
  void dispatch(long last);  // instants next_ ... last - 1
  void complete(Job& job);
  void runJob(Job& job, Analysers& a) const;
  void workerLoop();
  void stopWorkers();

  SpeechSettings settings_;
  int rate_ = 0;
  double fixedPeak_ = 0.0;
  double sum_ = 0.0, low_ = 0.0, high_ = 0.0;  // of the samples so far (the running peak)
  int pitchLength_ = 0, formantLength_ = 0, cap_ = 0;
  std::unique_ptr<Analysers> own_;  // the caller's, without workers
  PitchPath path_;
  std::vector<float> buffer_;       // input samples from index base_ on
  long base_ = 0, received_ = 0, next_ = 0;
  std::deque<SpeechMeasure> undecided_, ready_;
  std::deque<std::unique_ptr<Job>> inFlight_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
};

// The measures at any time from the instants as they come (in time order), as Praat reads
// a Pitch or a Formant object at a time with linear interpolation: the nearest instant
// undefined (unvoiced, no such formant), the value is undefined (0); the other neighbour
// undefined, the nearest's value; else the straight line between the two.
class MeasureReader {
 public:
  explicit MeasureReader(double timeStep) : step_(timeStep) {}
  void add(const SpeechMeasure& m);
  // Whether the instants about `time` (s, >= 0) have come (or `ended`: all that will).
  bool ready(double time, bool ended) const;
  // The measures at `time`; forgets instants before the one left of it (times asked
  // only grow).
  SpeechMeasure at(double time);

 private:
  double step_;
  long first_ = 0;  // index of held_[0]
  std::deque<SpeechMeasure> held_;
};

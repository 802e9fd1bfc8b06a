// What one render reads: INPUT (any sound file libsndfile reads, mixed down to mono), the
// MIDI file's events and the carrier, opened and checked before any output exists. The
// samples of INPUT and of the carrier that are not finite or lie beyond +-1000 are played
// as 0 and counted, and the counts are reported once the outputs are whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/midi_file_events.h"
#include "render/render_options.h"
#include "render/sound_file.h"

// The rates the analysis is made for; beyond them its cost grows with the square of the
// rate while nothing audible is gained.
constexpr int kLowestRenderRate = 1000;
constexpr int kHighestRenderRate = 384000;

class RenderInputs {
 public:
  // Opens INPUT and checks its rate, reads the MIDI file's events at that rate and the
  // whole carrier, mono, resampled to it (whichever `options` name). False with `error`
  // set to one line ("cannot read 'PATH': reason", ...) on the first problem. Allocates
  // (the carrier is held whole). Main thread, or a batch's thread for its file.
  bool open(const RenderOptions& options, std::string& error);

  int rate() const { return rate_; }                           // INPUT's, Hz
  std::int64_t announcedFrames() const { return reader_.frames(); }  // INPUT's header's

  // The MIDI file's messages in time order and the carrier (empty when none was named);
  // each may be taken once.
  std::vector<TimedMidiMessage> takeMidi() { return std::move(midi_); }
  std::vector<float> takeCarrier() { return std::move(carrier_); }

  // INPUT's loudness reference for the speech measures: the peak |x - mean| of the whole
  // file, read once more for a regular file (nothing is kept); 0 for a pipe, a FIFO or a
  // terminal, which can be read only once. False with `error` set when the second
  // reading fails.
  bool measurePeak(double& peak, std::string& error) const;

  // Reads up to `count` (>= 0) more samples of INPUT into `samples`, the wild ones
  // replaced by 0 and counted. Returns how many: fewer than `count` only at the end or on
  // an error (failed() tells). Allocates nothing after the first call.
  int read(float* samples, int count);
  // Whether a read failed: `error` is then "error reading 'PATH': reason".
  bool failed(std::string& error) const;

  // Prints the counts of wild samples played as 0, one line for INPUT and one for the
  // carrier, where there were any.
  void reportWildSamples() const;

 private:
  bool loadCarrier(const std::string& path, std::string& error);

  std::string inputPath_, carrierPath_;
  SoundFileReader reader_;
  int rate_ = 0;
  std::vector<TimedMidiMessage> midi_;
  std::vector<float> carrier_;
  std::size_t inputWild_ = 0, carrierWild_ = 0;
};

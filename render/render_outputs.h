// Every file one render writes, as one transaction: OUTPUT (the sound) and the analysis
// files the options name (--analysis, --pitchtier, --formant-table). Each is written
// under a temporary name (render/pending_file.h); only when all of them are whole do they
// take their names, one after the other; an error or an interruption before that
// discards them all, and every target stays as it was. The speech measures the analysis
// files are written from live here too: INPUT's samples are pushed into them as they are
// read, and they come out into the PitchTier, the formant table and the CSV.
//
// Threads: one (the render's); the sound writer may be lent to the aligned sink's thread
// between its start and its finish.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "render/analysis_csv.h"
#include "render/pending_file.h"
#include "render/pending_text_file.h"
#include "render/praat_files.h"
#include "render/render_options.h"
#include "render/render_session.h"
#include "render/sound_file.h"
#include "render/speech_measures.h"

class RenderOutputs {
 public:
  RenderOutputs() = default;
  // Discards every file not committed. Whoever writes into sound() (the aligned sink and
  // its thread) must be gone first.
  ~RenderOutputs() = default;
  RenderOutputs(const RenderOutputs&) = delete;
  RenderOutputs& operator=(const RenderOutputs&) = delete;

  // Creates the pending files `options` names, in this order: OUTPUT (a sound writer at
  // `rate` > 0 opened on it in the format its name says), the CSV (its header written),
  // the PitchTier, the formant table. False with `error` set to one line ("cannot create
  // 'PATH': reason", "cannot write 'PATH'...") at the first that fails; those created
  // are discarded with this object.
  bool create(const RenderOptions& options, int rate, std::string& error);

  // Whether any analysis file is written, and so the speech measures are wanted.
  bool measuring() const { return measuring_; }
  // Starts the speech measures (when measuring(); `peak`: INPUT's loudness reference, or
  // 0), the PitchTier's scratch file and the formant table's header. False with `error`
  // set. Allocates; the measures start their worker threads here (jobs - 1).
  bool startMeasures(double peak, std::string& error);
  // The measures to push INPUT's samples into, in order; null when not measuring().
  SpeechMeasureStream* measures() { return measuring_ ? &measures_ : nullptr; }

  // OUTPUT's open sound writer and the descriptor it writes to.
  SoundFileWriter& sound() { return sound_; }
  int soundDescriptor() const { return soundFile_.descriptor(); }

  // A frame rendered over INPUT (not a flush block's): its CSV row is queued, and the
  // measures come so far are written to the analysis files. False with `error` set when
  // the CSV could not be written.
  bool addFrame(const FrameAnalysis& frame, std::string& error);

  // INPUT has ended after `inputSamples`: the measures are finished and written, every
  // file is completed and sealed, then all are renamed into place (CSV, PitchTier, formant
  // table, OUTPUT). The sound writer must be the caller's again (the sink finished). False
  // with `error` set at the first failure; a rename that fails after others succeeded
  // leaves those in place.
  bool commit(std::int64_t inputSamples, std::string& error);

 private:
  void takeMeasures(bool ended);  // the measures come, to their files; the CSV rows ready

  std::string outputPath_;
  int rate_ = 0;
  int frameSize_ = 0;
  int order_ = 0;
  int measureWorkers_ = 0;
  SpeechSettings speech_;
  // Declared before their writers: the writers go first.
  PendingFile soundFile_;
  SoundFileWriter sound_;
  PendingTextFile csvFile_, pitchTier_, formantTable_;
  std::optional<AnalysisCsv> csv_;
  bool measuring_ = false;
  SpeechMeasureStream measures_;
  std::optional<MeasureReader> measureReader_;
  PitchTierWriter tierWriter_;
  bool tableOk_ = true;
  double inputEnd_ = 1e300;  // s; known once INPUT has ended
  double lastCentre_ = 0.0;  // s; of the CSV's last row
};

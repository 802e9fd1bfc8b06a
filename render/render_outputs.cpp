/*
 * Takes one render's sound and analysis files from creation to their final names. create() comes
 * first because it settles the rate and whether anything is measured; then come startMeasures(),
 * addFrame() for each frame, and commit() last. The speech measures the caller pushes in are
 * drained by takeMeasures(), which hands them to the PitchTier, the formant table and the reader
 * that the CSV rows draw on.
 */
#include "render/render_outputs.h"

namespace {

std::string quote(const std::string& path) { return "'" + path + "'"; }

}  // namespace

bool RenderOutputs::create(const RenderOptions& options, int rate, std::string& error) {
  outputPath_ = options.outputPath;
  rate_ = rate;
  frameSize_ = options.frameSize();
  order_ = options.order;
  speech_ = options.speech;
  // One job is left for the render's own thread: 4 jobs give 3 workers, 1 gives none.
  measureWorkers_ = options.jobs > 1 ? options.jobs - 1 : 0;
  std::string reason;
  if (!soundFile_.create(outputPath_, reason)) {
    error = "cannot create " + quote(outputPath_) + ": " + reason;
    return false;
  }
  if (!sound_.open(soundFile_.descriptor(), rate, outputFormatOf(outputPath_), reason)) {
    error = "cannot write " + quote(outputPath_) + ": " + reason;
    return false;
  }
  if (!options.analysisPath.empty()) {
    if (!csvFile_.create(options.analysisPath, error)) return false;
    csv_.emplace(csvFile_.stream(), order_);
    csv_->writeHeader();
  }
  if (!options.pitchTierPath.empty() && !pitchTier_.create(options.pitchTierPath, error)) return false;
  if (!options.formantTablePath.empty() && !formantTable_.create(options.formantTablePath, error))
    return false;
  measuring_ = csvFile_.stream() || pitchTier_.stream() || formantTable_.stream();
  return true;
}

bool RenderOutputs::startMeasures(double peak, std::string& error) {
  if (!measuring_) return true;
  measureReader_.emplace(speech_.timeStep);
  if (!measures_.start(rate_, speech_, peak, measureWorkers_, error)) return false;
  if (pitchTier_.stream() && !tierWriter_.begin(pitchTier_.stream())) {
    error = "cannot make a scratch file for " + quote(pitchTier_.target());
    return false;
  }
  if (formantTable_.stream()) tableOk_ = writeFormantTableHeader(formantTable_.stream());
  return true;
}

void RenderOutputs::takeMeasures(bool ended) {
  for (SpeechMeasure m; measures_.pop(m);) {
    // inputEnd_ is 1e300 until commit() sets it, so only the last drain drops anything: with 96000
    // samples at 48000 Hz, a measure at 2.01 s stays out of both files. The CSV's reader still
    // gets it, as the last row's centre may lie past the end.
    if (m.time <= inputEnd_) {
      if (pitchTier_.stream()) tierWriter_.add(m);
      // The row is written before tableOk_ is tested, so one failure sticks until commit() seals
      // the table.
      if (formantTable_.stream()) tableOk_ = writeFormantTableRow(formantTable_.stream(), m) && tableOk_;
    }
    if (csv_) measureReader_->add(m);
  }
  if (csv_) csv_->writeReady(*measureReader_, ended);
}

bool RenderOutputs::addFrame(const FrameAnalysis& frame, std::string& error) {
  if (csv_) {
    lastCentre_ = frameCentreTime(frame.start, frameSize_, rate_);
    csv_->queueRow(frame.frame, frame.start, frame.pitch, frame.gain, frame.coefficients, lastCentre_);
  }
  // Runs after the row is queued, so a row whose measures have already come can go out in this
  // call.
  if (measuring_) takeMeasures(false);
  if (csv_ && !csv_->ok()) {
    error = "cannot write " + quote(csvFile_.target());
    return false;
  }
  return true;
}

bool RenderOutputs::commit(std::int64_t inputSamples, std::string& error) {
  const double inputSeconds = static_cast<double>(inputSamples) / rate_;
  if (measuring_) {
    // Must be set before the final takeMeasures(), which cuts at it.
    inputEnd_ = inputSeconds;
    measures_.finish(lastCentre_);
    takeMeasures(true);
  }
  if (csv_ && !csvFile_.seal(csv_->ok(), error)) return false;
  if (pitchTier_.stream() && !pitchTier_.seal(tierWriter_.finish(inputSeconds), error)) return false;
  if (formantTable_.stream() && !formantTable_.seal(tableOk_, error)) return false;
  std::string reason;
  if (!sound_.close(reason)) {
    error = "cannot write " + quote(outputPath_) + ": " + reason;
    return false;
  }
  // Every file is whole: only now do they all take their names.
  if (csv_ && !csvFile_.commit(error)) return false;
  if (!pitchTier_.target().empty() && !pitchTier_.commit(error)) return false;
  if (!formantTable_.target().empty() && !formantTable_.commit(error)) return false;
  // OUTPUT is renamed last, so a failed analysis rename leaves its old file untouched.
  if (!soundFile_.commit(reason)) {
    error = "cannot write " + quote(outputPath_) + ": " + reason;
    return false;
  }
  return true;
}

#include "display/readout_analysis.h"

#include <algorithm>

#include "display/view_state.h"
#include "dsp/formants.h"
#include "dsp/speech_settings.h"

double readoutCeilingHz(double maxFormantHz, unsigned fileRate) {
  return fileRate > 0 ? std::min(maxFormantHz, fileRate / 2.0) : maxFormantHz;
}

bool configureFormantAnalysis(FormantAnalysis& analysis, unsigned rate, int frameSize) {
  FormantAnalysisSettings settings = formantSettingsOf(view.speech);
  // A file played at a lower rate than the stream's holds nothing above its own Nyquist
  // frequency: the ceiling stops there, as vokari-render's analysis of the file itself does.
  settings.maxFormantHz = readoutCeilingHz(view.speech.maxFormantHz, view.playedFileRate);
  // The analysis reads the middle of the frame: shorten its window until it fits.
  for (int tries = 0; tries < 8; ++tries) {
    if (analysis.configure(rate, settings) && analysis.inputLength() <= frameSize) return true;
    settings.windowSeconds *= 0.5;
  }
  return false;
}

MeasuredInstant readoutInstant(std::int64_t start, int frameSize, unsigned rate, int length) {
  return measuredInstant(start, frameSize, rate, length, view.playedFileRate > 0 ? view.playedFileLength : 0,
                         view.speech.timeStep);
}

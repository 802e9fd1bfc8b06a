/*
 * Turns a streamed sound into one pitch and formant measure per instant, then interpolates between
 * them. push() buffers samples and dispatch() cuts complete instants into jobs that carry their
 * own copy of the input. runJob() fills a job on a worker, or on the caller when there are none,
 * and complete() hands the jobs in order to the pitch path, whose decisions release measures to
 * pop(). The mutex guards the job queue, the done flags and the request to stop. start() must
 * succeed first; finish() drains what is left.
 */
#include "render/speech_measures.h"

#include <algorithm>
#include <cmath>

namespace {

// Instants per job: enough work to be worth a thread's hand-over, few enough to keep the
// path's results flowing.
constexpr int kBatch = 32;

}  // namespace

double frameCentreTime(std::int64_t start, int frameSize, int rate) {
  return (static_cast<double>(start) + frameSize / 2) / rate;
}

struct SpeechMeasureStream::Analysers {
  PitchFrameAnalysis pitch;
  FormantAnalysis formants;
};

struct SpeechMeasureStream::Job {
  long first = 0;       // index of its first instant
  int count = 0;
  long spanStart = 0;   // input index of input[0]
  double peak = 0.0;
  std::vector<float> input;
  std::vector<PitchCandidate> candidates;  // count * cap
  std::vector<int> candidateCounts;
  std::vector<Formant> formants;  // count * 3
  std::vector<int> formantCounts;
  bool done = false;  // under the stream's mutex
};

SpeechMeasureStream::SpeechMeasureStream() = default;
SpeechMeasureStream::~SpeechMeasureStream() { stopWorkers(); }

// Workers leave only once the queue is empty, so jobs already queued are still run before the
// joins return. The flag is set under the mutex so that a worker about to sleep cannot miss it,
// and cleared afterwards so that start() can launch new threads.
void SpeechMeasureStream::stopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  stopping_ = false;
}

bool SpeechMeasureStream::start(int rate, const SpeechSettings& settings, double peak, int workers,
                                std::string& error) {
  stopWorkers();
  if (!checkSpeechSettings(settings, error)) return false;
  settings_ = settings;
  rate_ = rate;
  fixedPeak_ = peak > 0.0 && std::isfinite(peak) ? peak : 0.0;
  const PitchSettings pitch = pitchSettingsOf(settings);
  const FormantAnalysisSettings formant = formantSettingsOf(settings);
  own_ = std::make_unique<Analysers>();
  if (!(rate > 0) || !own_->pitch.configure(rate, pitch)) {
    error = "the pitch tracker cannot run at " + std::to_string(rate) + " Hz with these settings";
    return false;
  }
  if (!own_->formants.configure(rate, formant)) {
    error = "the formant analysis cannot run at " + std::to_string(rate) + " Hz with these settings";
    return false;
  }
  if (!path_.configure(pitch, settings.timeStep)) {
    error = "the pitch path cannot run with these settings";
    return false;
  }
  pitchLength_ = own_->pitch.windowLength();
  formantLength_ = own_->formants.inputLength();
  cap_ = pitch.maxCandidates;
  buffer_.clear();
  base_ = received_ = next_ = 0;
  sum_ = low_ = high_ = 0.0;
  undecided_.clear();
  ready_.clear();
  inFlight_.clear();
  queue_.clear();
  // Last, because the workers read the settings, rate and lengths without the lock; these stay
  // unchanged until stopWorkers() has joined them.
  for (int w = 0; w < workers; ++w) threads_.emplace_back([this] { workerLoop(); });
  return true;
}

long SpeechMeasureStream::instantStart(long i, int length) const {
  return instantWindowStart(i, settings_.timeStep, rate_, length);
}

long SpeechMeasureStream::neededEnd(long i) const {
  return std::max(instantStart(i, pitchLength_) + pitchLength_, instantStart(i, formantLength_) + formantLength_);
}

void SpeechMeasureStream::push(const float* samples, int count) {
  if (count <= 0 || !own_) return;
  for (int k = 0; k < count; ++k) {
    const double v = samples[k];
    if (received_ + k == 0) low_ = high_ = v;
    sum_ += v;
    low_ = std::min(low_, v);
    high_ = std::max(high_, v);
  }
  buffer_.insert(buffer_.end(), samples, samples + count);
  received_ += count;
  long last = next_;
  while (neededEnd(last) <= received_) ++last;
  // Only whole batches leave here: with next_ at 0 and last at 70, 70 - 70 % 32 = 64, so two jobs
  // go and six instants wait for more input or finish().
  if (last - next_ >= kBatch) dispatch(last - (last - next_) % kBatch);
  // Drop what no instant to come reads.
  const long keep = std::min(instantStart(next_, pitchLength_), instantStart(next_, formantLength_));
  const long drop = keep - base_;
  // Erasing moves what remains to the front, so it waits until the dropped part is large and more
  // than half the buffer. Jobs hold copies, so none of them is affected.
  if (drop > 65536 && drop > static_cast<long>(buffer_.size() / 2)) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
    base_ = keep;
  }
}

void SpeechMeasureStream::dispatch(long last) {
  const double mean = received_ > 0 ? sum_ / static_cast<double>(received_) : 0.0;
  // The running peak is the largest distance from the mean: with low -0.2, high 0.6 and mean 0.1
  // it is max(0.5, 0.3) = 0.5. Every job cut in this call shares it.
  const double peak = fixedPeak_ > 0.0 ? fixedPeak_ : std::max(high_ - mean, mean - low_);
  // Bounds the memory held in jobs: with 4 workers, an eleventh job in flight makes the caller
  // wait for the oldest.
  const std::size_t maxInFlight = 2 * threads_.size() + 2;
  while (next_ < last) {
    auto job = std::make_unique<Job>();
    job->first = next_;
    job->count = static_cast<int>(std::min<long>(kBatch, last - next_));
    next_ += job->count;
    job->peak = peak;
    const long from = std::min(instantStart(job->first, pitchLength_), instantStart(job->first, formantLength_));
    const long to = neededEnd(job->first + job->count - 1);
    job->spanStart = from;
    job->input.resize(static_cast<std::size_t>(to - from));
    for (long j = from; j < to; ++j)
      job->input[static_cast<std::size_t>(j - from)] =
          j >= base_ && j < received_ ? buffer_[static_cast<std::size_t>(j - base_)] : 0.0f;
    job->candidates.resize(static_cast<std::size_t>(job->count) * static_cast<std::size_t>(cap_));
    job->candidateCounts.resize(static_cast<std::size_t>(job->count));
    job->formants.resize(static_cast<std::size_t>(job->count) * 3);
    job->formantCounts.resize(static_cast<std::size_t>(job->count));
    if (threads_.empty()) {
      runJob(*job, *own_);
      complete(*job);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job.get());
    }
    work_.notify_one();
    // The queue holds a bare pointer while inFlight_ owns the job; moving the unique_ptr leaves
    // the job where it is, even if a worker has already begun it.
    inFlight_.push_back(std::move(job));
    // Results in order: take every finished job at the front; wait when too many are out.
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (inFlight_.size() > maxInFlight)
        done_.wait(lock, [&] { return inFlight_.front()->done; });
      if (inFlight_.empty() || !inFlight_.front()->done) break;
      std::unique_ptr<Job> front = std::move(inFlight_.front());
      inFlight_.pop_front();
      lock.unlock();
      complete(*front);
    }
  }
}

// Results lie in fixed rows per instant: with cap_ at 15, k = 2 writes its candidates from 30 and
// its formants from 6. Threads can run this at once as long as each brings its own Analysers and
// job.
void SpeechMeasureStream::runJob(Job& job, Analysers& a) const {
  for (int k = 0; k < job.count; ++k) {
    const long i = job.first + k;
    const auto at = static_cast<std::size_t>(k);
    job.candidateCounts[at] = a.pitch.analyse(job.input.data() + (instantStart(i, pitchLength_) - job.spanStart),
                                              job.peak, job.candidates.data() + at * static_cast<std::size_t>(cap_));
    job.formantCounts[at] = a.formants.analyse(job.input.data() + (instantStart(i, formantLength_) - job.spanStart),
                                               job.peak, job.formants.data() + 3 * at, 3);
  }
}

void SpeechMeasureStream::workerLoop() {
  Analysers a;
  // The results need no check: start() launches workers only after the same rate and settings were
  // accepted.
  a.pitch.configure(rate_, pitchSettingsOf(settings_));
  a.formants.configure(rate_, formantSettingsOf(settings_));
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping
      job = queue_.front();
      queue_.pop_front();
    }
    runJob(*job, a);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The caller may take and destroy the job as soon as the lock is released, so the worker
      // must not touch it after this.
      job->done = true;
    }
    done_.notify_all();
  }
}

// The path may decide an instant only after later ones have come, so measures wait in undecided_
// with their formants filled in; each pitch popped belongs to the oldest one waiting. Jobs must
// therefore be completed in instant order.
void SpeechMeasureStream::complete(Job& job) {
  for (int k = 0; k < job.count; ++k) {
    const auto at = static_cast<std::size_t>(k);
    path_.push(job.candidates.data() + at * static_cast<std::size_t>(cap_), job.candidateCounts[at]);
    SpeechMeasure m;
    m.time = static_cast<double>(job.first + k) * settings_.timeStep;
    for (int f = 0; f < job.formantCounts[at]; ++f) {
      m.formant[f] = job.formants[3 * at + static_cast<std::size_t>(f)].frequency;
      m.bandwidth[f] = job.formants[3 * at + static_cast<std::size_t>(f)].bandwidth;
    }
    undecided_.push_back(m);
    for (double f0; path_.pop(f0);) {
      undecided_.front().f0 = f0;
      ready_.push_back(undecided_.front());
      undecided_.pop_front();
    }
  }
}

void SpeechMeasureStream::finish(double lastTime) {
  if (!own_) return;
  const double end = std::max(lastTime, static_cast<double>(received_) / rate_);
  // The 1e-9 keeps an instant that rounding would lose: a quotient of 28.999999999999996 gives
  // instants 0 to 29, thus a count of 30.
  const long count = static_cast<long>(std::floor(end / settings_.timeStep + 1e-9)) + 1;
  if (count > next_) dispatch(count);
  while (!inFlight_.empty()) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return inFlight_.front()->done; });
    std::unique_ptr<Job> front = std::move(inFlight_.front());
    inFlight_.pop_front();
    lock.unlock();
    complete(*front);
  }
  path_.finish();
  for (double f0; path_.pop(f0);) {
    undecided_.front().f0 = f0;
    ready_.push_back(undecided_.front());
    undecided_.pop_front();
  }
}

bool SpeechMeasureStream::pop(SpeechMeasure& m) {
  if (ready_.empty()) return false;
  m = ready_.front();
  ready_.pop_front();
  return true;
}

void MeasureReader::add(const SpeechMeasure& m) { held_.push_back(m); }

// The right neighbour must be held: at a step of 0.01 s, 0.034 s lies between instants 3 and 4, so
// instant 4 must have been added.
bool MeasureReader::ready(double time, bool ended) const {
  if (ended) return true;
  const long right = static_cast<long>(std::floor(time / step_)) + 1;
  return first_ + static_cast<long>(held_.size()) > right;
}

SpeechMeasure MeasureReader::at(double time) {
  const double real = time / step_;
  const long left = static_cast<long>(std::floor(real));
  double phase = real - static_cast<double>(left);
  long near = left, far = left + 1;
  // The phase is measured from the nearer instant: a position of 3.7 gives near 4, far 3 and phase
  // 0.3; an exact half takes the right one.
  if (phase >= 0.5) {
    near = left + 1;
    far = left;
    phase = 1.0 - phase;
  }
  while (!held_.empty() && first_ < left) {
    held_.pop_front();
    ++first_;
  }
  auto get = [&](long i) -> const SpeechMeasure* {
    if (i < first_ || i >= first_ + static_cast<long>(held_.size())) return nullptr;
    return &held_[static_cast<std::size_t>(i - first_)];
  };
  SpeechMeasure out;
  out.time = time;
  const SpeechMeasure* a = get(near);
  const SpeechMeasure* b = get(far);
  if (!a) return out;
  // One value: undefined (0) at the nearest instant stays so; at the other, the nearest's.
  auto line = [&](double x, double y) { return y > 0.0 ? x + phase * (y - x) : x; };
  // With 200 Hz near, 210 Hz far and phase 0.3 this gives 203 Hz; a missing far instant passes 0,
  // which line() answers with the near value.
  out.f0 = a->f0 > 0.0 ? line(a->f0, b ? b->f0 : 0.0) : 0.0;
  for (int k = 0; k < 3; ++k) {
    if (!(a->formant[k] > 0.0)) continue;
    const bool both = b && b->formant[k] > 0.0;
    out.formant[k] = both ? line(a->formant[k], b->formant[k]) : a->formant[k];
    out.bandwidth[k] = both ? a->bandwidth[k] + phase * (b->bandwidth[k] - a->bandwidth[k]) : a->bandwidth[k];
  }
  return out;
}

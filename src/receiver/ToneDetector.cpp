// The pitch is searched on a spectrum (FFTW: a real FFT of a quarter to a
// third of a second, a few times a second, on a copy of the audio taken
// down to about 6 kHz); everything that runs on every sample is a few
// textbook lines: a blanker, a mixer, a boxcar decimator and a running-sum
// boxcar matched to the dot, which is the filter of best signal to noise
// for a keyed rectangle.
#include "receiver/ToneDetector.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace skedola {

namespace {

constexpr double pi = 3.14159265358979323846;

// Where the envelope crossed `threshold` between two of its samples, by
// straight-line interpolation (at the later one when it did not move).
double crossingTime(double t0, double e0, double t1, double e1, double threshold) {
  const double d = e1 - e0;
  if (!(std::fabs(d) > 0)) return t1;
  return t0 + std::clamp((threshold - e0) / d, 0.0, 1.0) * (t1 - t0);
}

constexpr double basebandTarget = 2000;  // Hz, after the first decimation
constexpr double spectrumTarget = 6000;  // Hz, the copy the pitch is searched on
constexpr double blankFactor = 6;        // times the mean magnitude: an excursion
constexpr double maxImpulseSeconds = 0.003, quietGapSeconds = 0.002, guardSeconds = 0.0005;
constexpr double shortestDot = 0.020, longestDot = 0.240;  // 60 and 5 wpm
constexpr double filterDots = 0.7;                         // boxcar length in dots
constexpr double holdDots = 0.15;                          // a change shorter than this is a glitch
// The threshold a little above the middle: the peak is the mean of the
// marks, a little under their top.
constexpr double centre = 0.55;
constexpr double hysteresis = 0.05;      // of the distance between noise and peak
constexpr double spectrumSeconds = 1.5;  // time constant of the averaged spectrum
constexpr double openRatio = 4.0, closeRatio = 2.5, openFrames = 22;  // peak over the median of the band
constexpr double unlockSeconds = 4.0;  // closed this long, the tone is searched again
constexpr double peakDecaySeconds = 1.5;
// The edges are decided this many dots late, the level of the marks taken
// from as many dots either side. Under this share of the slow peak (more
// than the level wanders by in steady noise) it is a fade, and it lowers the
// threshold, down to the lowest share of the slow peak's; where it is under
// this many times the noise floor no mark begins.
constexpr double lateDots = 4, fadeShare = 0.85, lowestShare = 0.6, lateSquelch = 1.5;
// The tone over the median of the band's spectrum where the threshold may not
// fall at all in a fade, and where it may fall to the lowest share (some -9
// and -3 dB in 2500 Hz).
constexpr double doubtfulTone = 15, clearTone = 60;
// The tone over the median of the band's spectrum, for a signal read as noisy
// and as clean (some +2 and +12 dB in 2500 Hz), for the edges' ramps.
constexpr double noisyRatio = 300, cleanRatio = 3000;
// A dot this far from the one the recent marks and gaps show is a wrong one.
constexpr double trappedRatio = 1.6;
constexpr double replaySeconds = 1.0;  // taken again when the squelch opens after a pause
// The peak's time constant during marks: short while the detector learns a
// new signal, long once it has heard a few characters (in noise a steady
// threshold reads more than one that chases each mark).
// (Longer still reads noise better but no longer follows a deep fade.)
constexpr double markDotsFirst = 1.5, markDotsSettled = 3, settledMarks = 30;
// The fast decision: a boxcar of 8 ms (delay 4 ms, a bandwidth of some
// 125 Hz), holding a change for 1 ms. It keys the line once the peak stands
// this many times over its noise floor (taken back below the second; the
// ratio averaged over a few seconds, for it swings widely from mark to
// mark), after some marks heard: well clear of the broken marks and stray
// ones of a short filter in noise (some +7 dB in 2500 Hz).
constexpr double fastSeconds = 0.008, fastHoldSeconds = 0.001;
constexpr double fastOnRatio = 8, fastOffRatio = 6.5, fastMarks = 8, fastRatioSeconds = 2;
constexpr double fastNoiseSeconds = 0.3;  // of space heard before the ratio is taken
// The line changes hands inside a word gap: the change of delay then moves
// no element and no letter gap.
constexpr double fastSwitchDots = 5;
// The fast line takes the audio before the blanker: a click is clipped to a
// few times the tone (or the blanker's own threshold, in loud noise) instead.
constexpr double fastClipPeaks = 6;

}  // namespace

struct ToneDetector::Spectrum {
  std::size_t decim = 1, count = 0;
  double acc = 0;
  double rate = 0;
  std::size_t size = 0, pos = 0;
  std::vector<float> frame, window;
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  fftwf_plan plan = nullptr;
  std::vector<double> average, scratch;
  std::size_t lowBin = 0, highBin = 0;
  double alpha = 0;
  double closedFor = 0, rivalFor = 0;
  double frames = 0;  // averaged so far, up to the average's own length

  ~Spectrum() {
    if (plan) fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
  }
  double binHz() const { return rate / static_cast<double>(size); }
};

ToneDetector::ToneDetector(double sampleRate, double pitch)
    : rate_(std::clamp(sampleRate, lowestRate, highestRate)), fixedPitch_(pitch > 0) {
  maxImpulse_ = static_cast<std::size_t>(maxImpulseSeconds * rate_);
  quietGap_ = static_cast<std::size_t>(quietGapSeconds * rate_);
  const std::size_t guard = static_cast<std::size_t>(guardSeconds * rate_);
  delay_.assign(maxImpulse_ + quietGap_ + 2 * guard + 4, 0.0f);

  decim_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(rate_ / basebandTarget)));
  basebandRate_ = rate_ / static_cast<double>(decim_);
  past_.assign(static_cast<std::size_t>(replaySeconds * rate_), 0.0f);
  history_.assign(static_cast<std::size_t>(filterDots * longestDot * basebandRate_) + 2, {0, 0});
  late_.resize(2 * static_cast<std::size_t>(lateDots * longestDot * basebandRate_) + 4);
  setFilterLength();
  fastLength_ = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(fastSeconds * basebandRate_)));
  fastHistory_.assign(fastLength_, {0, 0});

  auto s = std::make_unique<Spectrum>();
  s->decim = std::max<std::size_t>(1, static_cast<std::size_t>(rate_ / spectrumTarget));
  s->rate = rate_ / static_cast<double>(s->decim);
  s->size = 512;
  while (s->rate / static_cast<double>(s->size) > 4.0) s->size *= 2;
  s->frame.assign(s->size, 0.0f);
  s->window.resize(s->size);
  for (std::size_t i = 0; i < s->size; ++i)
    s->window[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(s->size)));
  s->in = fftwf_alloc_real(s->size);
  s->out = fftwf_alloc_complex(s->size / 2 + 1);
  if (!s->in || !s->out) throw std::bad_alloc();
  s->plan = fftwf_plan_dft_r2c_1d(static_cast<int>(s->size), s->in, s->out, FFTW_ESTIMATE);
  s->lowBin = static_cast<std::size_t>(std::floor(lowestPitch / s->binHz()));
  s->highBin = static_cast<std::size_t>(std::ceil(highestPitch / s->binHz()));
  s->average.assign(s->highBin + 2, 0.0);
  s->scratch.reserve(s->highBin + 2);
  const double hopSeconds = static_cast<double>(s->size / 2) / s->rate;
  s->alpha = std::min(1.0, hopSeconds / spectrumSeconds);
  spectrum_ = std::move(s);

  if (fixedPitch_) lockTo(std::clamp(pitch, lowestPitch, highestPitch));
}

ToneDetector::~ToneDetector() = default;

double ToneDetector::signalToNoiseDb() const {
  if (!open_ || noise_ <= 0 || peak_ <= noise_) return 0;
  return 20 * std::log10(peak_ / noise_);
}

double ToneDetector::delaySeconds() const {
  if (onFast_)
    return static_cast<double>(decim_) / (2 * rate_) +
           static_cast<double>(fastLength_) / (2 * basebandRate_) + fastHoldSeconds;
  return static_cast<double>(delay_.size() - 1) / rate_ + static_cast<double>(decim_) / (2 * rate_) +
         static_cast<double>(filterLength_) / (2 * basebandRate_) + holdDots * dot_;
}

double ToneDetector::edgeDelaySeconds() const {
  // The blanker, the decimator, the whole filter (its ramp), the glitch
  // hold and the look-ahead of the late decision, and half a dot to spare.
  return static_cast<double>(delay_.size() - 1) / rate_ + static_cast<double>(decim_) / rate_ +
         static_cast<double>(filterLength_) / basebandRate_ +
         static_cast<double>(lateWindow()) / basebandRate_ + (holdDots + 0.5) * dot_;
}

std::size_t ToneDetector::takeEdges(Edge* out, std::size_t max) {
  std::size_t n = 0;
  while (n < max && edgeCount_ > 0) {
    out[n++] = edges_[edgeHead_];
    edgeHead_ = (edgeHead_ + 1) % edgeCapacity;
    --edgeCount_;
  }
  return n;
}

void ToneDetector::feed(const float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    float x = samples[i];
    if (!std::isfinite(x)) x = 0;
    blankAndMix(x);
  }
}

void ToneDetector::blankAndMix(float x) {
  const std::size_t size = delay_.size();
  const std::int64_t n = static_cast<std::int64_t>(n_++);
  delay_[static_cast<std::size_t>(n) % size] = x;
  ++fed_;

  if (locked_) fastMix(x);

  // An excursion is followed until it has been quiet for quietGap: short, it
  // was a click and is zeroed; long, it is a signal, and the level it set is
  // taken as the new mean at once.
  const double ax = std::fabs(x);
  if (ax > blankFactor * meanAbs_) {
    if (excursionStart_ < 0) excursionStart_ = n;
    lastOver_ = n;
    if (static_cast<std::size_t>(n - excursionStart_) > maxImpulse_) {
      double sum = 0;
      for (std::int64_t i = excursionStart_; i <= n; ++i)
        sum += std::fabs(delay_[static_cast<std::size_t>(i) % size]);
      meanAbs_ = std::max(meanAbs_, sum / static_cast<double>(n - excursionStart_ + 1));
      excursionStart_ = lastOver_ = -1;
    }
  } else if (excursionStart_ >= 0 && static_cast<std::size_t>(n - lastOver_) > quietGap_) {
    const std::int64_t guard = static_cast<std::int64_t>(guardSeconds * rate_);
    const std::int64_t from = std::max(excursionStart_ - guard, n - static_cast<std::int64_t>(size) + 2);
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i <= std::min(lastOver_ + guard, n); ++i)
      delay_[static_cast<std::size_t>(i) % size] = 0;
    excursionStart_ = lastOver_ = -1;
  }

  const float y = delay_[static_cast<std::size_t>(n + 1) % size];
  meanAbs_ += (std::fabs(y) - meanAbs_) / (0.02 * rate_);

  Spectrum& s = *spectrum_;
  s.acc += y;
  if (++s.count == s.decim) {
    s.frame[s.pos++] = static_cast<float>(s.acc / static_cast<double>(s.decim));
    s.acc = 0;
    s.count = 0;
    if (s.pos == s.size) {
      spectrumFrame();
      std::copy(s.frame.begin() + static_cast<std::ptrdiff_t>(s.size / 2), s.frame.end(), s.frame.begin());
      s.pos = s.size / 2;
    }
  }

  // A squelch that opens (or a tone found) after a pause takes the last
  // second again, so that the first character is not lost to the time the
  // spectrum took to show the tone.
  const std::int64_t out = n - static_cast<std::int64_t>(size - 1);
  // Twice: the first time only to set the peak and the noise floor, the
  // second for the line, as though the detector had listened all along.
  if (replayPending_) {
    replayPending_ = false;
    const std::size_t kept = past_.size();
    replaying_ = true;
    for (bool muted : {true, false}) {
      lockTo(pitch_, !muted);
      muted_ = muted;
      for (std::size_t k = pastCount_; k >= 1; --k)
        mix(past_[(pastPos_ + kept - k) % kept], out - static_cast<std::int64_t>(k));
    }
    muted_ = replaying_ = false;
  }
  if (locked_) mix(y, out);
  past_[pastPos_] = y;
  pastPos_ = (pastPos_ + 1) % past_.size();
  pastCount_ = std::min(pastCount_ + 1, past_.size());
}

void ToneDetector::mix(float y, std::int64_t index) {
  acc_ += static_cast<double>(y) * phasor_;
  phasor_ *= step_;
  if (++renormalise_ == 4096) {
    phasor_ /= std::abs(phasor_);
    renormalise_ = 0;
  }
  if (++accCount_ == decim_) {
    mixIndex_ = index;
    basebandSample(acc_ / static_cast<double>(decim_));
    acc_ = {0, 0};
    accCount_ = 0;
  }
}

void ToneDetector::lockTo(double hz, bool keepLevels) {
  keepLevels_ = keepLevels;
  pitch_ = hz;
  step_ = std::polar(1.0, -2 * pi * hz / rate_);
  phasor_ = {1, 0};
  acc_ = {0, 0};
  accCount_ = 0;
  std::fill(history_.begin(), history_.end(), std::complex<double>{0, 0});
  runningSum_ = {0, 0};
  warm_ = 0;
  afc_ = {0, 0};
  afcCount_ = 0;
  raw_ = edgeRaw_ = false;  // the decisions start again with the filter
  lateIn_ = lateOut_ = lateLeft_ = 0;
  lateSum_ = lateSquares_ = 0;
  if (!keepLevels) edgeNoise_ = floorNoise_ = 0;  // from the live floor again, once it is learnt
  if (!keepLevels) marksHeard_ = markCount_ = markNext_ = 0;
  locked_ = true;
  // The fast decision starts again too, and gives the line back to the
  // matched filter until it has heard enough again.
  fastPhasor_ = {1, 0};
  fastAcc_ = fastSum_ = {0, 0};
  fastCount_ = fastWarm_ = 0;
  std::fill(fastHistory_.begin(), fastHistory_.end(), std::complex<double>{0, 0});
  fastRaw_ = fastLevel_ = onFast_ = false;
  if (!keepLevels) fastNoise_ = fastNoiseCount_ = fastNoiseHeard_ = fastRatio_ = fastRatioCount_ = 0;
}

void ToneDetector::fastMix(float x) {
  const double clip = std::max(fastClipPeaks * peak_, blankFactor * meanAbs_);
  const double y = std::clamp(static_cast<double>(x), -clip, clip);
  fastAcc_ += y * fastPhasor_;
  fastPhasor_ *= step_;
  if (++fastRenormalise_ == 4096) {
    fastPhasor_ /= std::abs(fastPhasor_);
    fastRenormalise_ = 0;
  }
  if (++fastCount_ < decim_) return;
  const std::complex<double> z = fastAcc_ / static_cast<double>(decim_);
  fastAcc_ = {0, 0};
  fastCount_ = 0;
  // A running sum over the whole short history, summed afresh each time it
  // comes round, so that rounding cannot add up.
  if (fastPos_ == 0) {
    fastSum_ = {0, 0};
    for (const std::complex<double>& h : fastHistory_) fastSum_ += h;
  }
  fastSum_ += z - fastHistory_[fastPos_];
  fastHistory_[fastPos_] = z;
  fastPos_ = (fastPos_ + 1) % fastLength_;
  if (fastWarm_ < fastLength_) {
    ++fastWarm_;
    return;
  }
  decideFast(std::abs(fastSum_) / static_cast<double>(fastLength_));
}

void ToneDetector::decideFast(double env) {
  const double t = seconds();
  // The noise floor of the short filter, where both decisions agree it is
  // space and the last mark has left the filter; a plain mean at first,
  // until it is as long as its time constant.
  const double lengthSeconds = static_cast<double>(fastLength_) / basebandRate_;
  if (!fastRaw_ && !raw_ && t - fastRawSince_ >= 2 * lengthSeconds) {
    fastNoiseCount_ = std::min(fastNoiseCount_ + 1, 4 * dot_ * basebandRate_);
    fastNoise_ += (env - fastNoise_) / fastNoiseCount_;
    fastNoiseHeard_ += 1 / basebandRate_;
  }
  const double span = std::max(0.0, peak_ - fastNoise_);
  const double on = fastNoise_ + (centre + hysteresis) * span,
               off = fastNoise_ + (centre - hysteresis) * span;
  const bool above = fastRaw_ ? env > off : env > on;
  if (above != fastRaw_) {
    fastRaw_ = above;
    fastRawSince_ = t;
  }
  const bool wanted = fastRaw_ && open_;
  if (wanted != fastLevel_ && (!open_ || t - fastRawSince_ >= fastHoldSeconds)) {
    fastLevel_ = wanted;
    fastSince_ = t;
  }
  // The ratio, a plain mean too at first (a tone in digital silence has a
  // noise floor of nothing: the ratio is then taken as high as it goes).
  constexpr double highest = 4 * fastOnRatio;
  if (static_cast<double>(marksHeard_) < fastMarks || fastNoiseHeard_ < fastNoiseSeconds || !(peak_ > 0)) {
    fastRatio_ = fastRatioCount_ = 0;
  } else {
    fastRatioCount_ = std::min(fastRatioCount_ + 1, fastRatioSeconds * basebandRate_);
    const double ratio = peak_ < highest * fastNoise_ ? peak_ / fastNoise_ : highest;
    fastRatio_ += (ratio - fastRatio_) / fastRatioCount_;
  }
  // The first marks of a signal stand out more than the rest (the peak
  // follows them closely while it learns): a full average is asked first.
  const bool strong = open_ && fastRatioCount_ >= fastRatioSeconds * basebandRate_ &&
                      fastRatio_ > (onFast_ ? fastOffRatio : fastOnRatio);
  if (strong != onFast_ && !fastLevel_ && !level_ && t - fastSince_ >= fastSwitchDots * dot_ &&
      t - levelSince_ >= fastSwitchDots * dot_)
    onFast_ = strong;
}

void ToneDetector::setFilterLength() {
  const std::size_t m = std::clamp<std::size_t>(
      static_cast<std::size_t>(std::lround(filterDots * dot_ * basebandRate_)), 2, history_.size() - 1);
  if (m == filterLength_) return;
  filterLength_ = m;
  const std::size_t h = history_.size();
  runningSum_ = {0, 0};
  for (std::size_t i = 1; i <= m; ++i) runningSum_ += history_[(histPos_ + h - i) % h];
}

void ToneDetector::basebandSample(std::complex<double> z) {
  const std::size_t h = history_.size();
  runningSum_ += z - history_[(histPos_ + h - filterLength_) % h];
  history_[histPos_] = z;
  histPos_ = (histPos_ + 1) % h;
  if (++sinceResum_ >= 8192) {  // rounding of the running sum kept from adding up
    sinceResum_ = 0;
    runningSum_ = {0, 0};
    for (std::size_t i = 1; i <= filterLength_; ++i) runningSum_ += history_[(histPos_ + h - i) % h];
  }
  ++basebandIndex_;
  const std::complex<double> out = runningSum_ / static_cast<double>(filterLength_);

  // The tone's drift: the turn of the filtered phasor from sample to sample
  // while the line is at mark.
  if (!fixedPitch_ && level_ && open_) {
    afc_ += out * std::conj(previousOut_);
    if (++afcCount_ == 64) {
      const double offset = std::arg(afc_) * basebandRate_ / (2 * pi);
      const double hz = std::clamp(pitch_ + 0.3 * offset, lowestPitch, highestPitch);
      const std::complex<double> keep = phasor_;
      pitch_ = hz;
      step_ = std::polar(1.0, -2 * pi * hz / rate_);
      phasor_ = keep;
      afc_ = {0, 0};
      afcCount_ = 0;
    }
  }
  previousOut_ = out;

  // Time of this sample at the filter's input, the blanker's delay out.
  const double t = static_cast<double>(mixIndex_ + 1) / rate_ - static_cast<double>(decim_) / (2 * rate_) -
                   static_cast<double>(filterLength_) / (2 * basebandRate_);
  warm_ += 1 / basebandRate_;
  if (warm_ < static_cast<double>(filterLength_) / basebandRate_) {
    lastEnvelope_ = std::abs(out);
    lastT_ = t;
    if (!keepLevels_) noise_ = peak_ = lastEnvelope_;
    return;
  }
  decide(std::abs(out), t);
  pushLate(std::abs(out), t);
}

void ToneDetector::decide(double env, double t) {
  const double dotSamples = dot_ * basebandRate_;
  if (raw_) {
    // The mean of the marks: in noise it places the threshold better than
    // their top would, at the cost of marks a little long on a clean tone.
    const double learnt = std::min(1.0, static_cast<double>(marksHeard_) / settledMarks);
    peak_ += (env - peak_) / ((markDotsFirst + learnt * (markDotsSettled - markDotsFirst)) * dotSamples);
  } else {
    noise_ += (env - noise_) / (4 * dotSamples);
    peak_ += (noise_ - peak_) / (peakDecaySeconds * basebandRate_);
  }
  if (noise_ > peak_) peak_ = noise_;

  const double span = peak_ - noise_;
  const double on = noise_ + (centre + hysteresis) * span, off = noise_ + (centre - hysteresis) * span;
  const bool above = raw_ ? env > off : env > on;
  if (above != raw_) {
    const double threshold = raw_ ? off : on;
    double crossing = crossingTime(lastT_, lastEnvelope_, t, env, threshold);
    // Listening again to the last second, the speed is learnt from the
    // decisions themselves.
    if (muted_ && peak_ > 3 * noise_) measure(crossing - rawSince_, raw_);
    if (above && open_) ++marksHeard_;
    raw_ = above;
    rawSince_ = crossing;
  }
  lastEnvelope_ = env;
  lastT_ = t;

  if (muted_) return;
  const bool wanted = raw_ && open_;
  if (wanted != level_ && (!open_ || t - rawSince_ >= holdDots * dot_)) {
    const double at = open_ ? rawSince_ : t;
    if (at < levelSince_ && replaying_) return;  // heard again, but before the line last changed
    const double since = std::max(at, levelSince_);
    if (open_) measure(since - levelSince_, level_);
    level_ = wanted;
    levelSince_ = since;
  }
}

std::size_t ToneDetector::lateWindow() const {
  return std::min(static_cast<std::size_t>(lateDots * dot_ * basebandRate_), (late_.size() - 4) / 2);
}

void ToneDetector::pushLate(double env, double t) {
  late_[lateIn_ % late_.size()] = {env, t};
  ++lateIn_;
  lateSum_ += env;
  lateSquares_ += env * env;
  const std::size_t w = lateWindow();
  while (lateOut_ + w < lateIn_) decideLate(w);
}

void ToneDetector::flush() {
  const std::size_t w = lateWindow();
  while (lateOut_ < lateIn_) decideLate(w);
}

// The level of the marks around a moment, from the mean and the mean square
// of the envelope about it: a share d of marks at level A over noise of mean
// n (Rayleigh, mean square 4n^2/pi) gives mean d(A - n) + n and mean
// square dA^2 + 4n^2/pi; both known, A is a root of a quadratic.
double ToneDetector::localLevel(double n) const {
  const double count = static_cast<double>(lateIn_ - lateLeft_);
  if (count < 1) return 0;
  const double a = lateSum_ / count - n, b = lateSquares_ / count - 4 / pi * n * n;
  if (!(a > 0) || !(b > 0)) return 0;
  const double disc = b * b - 4 * a * b * n;
  if (disc < 0) return b / (2 * a);  // where the root would be, had the noise been a little less
  return (b + std::sqrt(disc)) / (2 * a);
}

void ToneDetector::decideLate(std::size_t window) {
  const std::size_t cap = late_.size();
  while (lateLeft_ + window < lateOut_) {
    const double old = late_[lateLeft_ % cap].envelope;
    lateSum_ -= old;
    lateSquares_ -= old * old;
    ++lateLeft_;
  }
  if (lateOut_ % 4096 == 0) {  // rounding of the running sums kept from adding up
    lateSum_ = lateSquares_ = 0;
    for (std::uint64_t i = lateLeft_; i < lateIn_; ++i) {
      lateSum_ += late_[i % cap].envelope;
      lateSquares_ += late_[i % cap].envelope * late_[i % cap].envelope;
    }
  }
  const Late sample = late_[lateOut_ % cap];
  ++lateOut_;
  if (muted_) return;
  const double env = sample.envelope, t = sample.seconds;
  // The noise floor: the edges' own (the marks of a fade that the line
  // read live missed lift the floor it learns just where the marks are
  // weak). On a clean tone the one that takes in the feet of the filter's
  // ramps, as the live floor does, which the ramps' correction below is set
  // for; in noise the floor clear of them, as the level of the marks assumes.
  if (!(edgeNoise_ > 0)) edgeNoise_ = floorNoise_ = noise_;
  const double clean =
      std::clamp(std::log(toneRatio_ / noisyRatio) / std::log(cleanRatio / noisyRatio), 0.0, 1.0);
  const double noise = clean * edgeNoise_ + (1 - clean) * floorNoise_;
  // The slow peak, unless the marks around are weaker (a fade): then
  // theirs, down to a share of the slow peak; where they stand hardly above
  // the noise (the depth of a fade) no mark begins, so that the noise is not
  // read as a run of fast dots.
  const double full = peak_ - noise;
  const double level = localLevel(noise);
  // How far it may fall depends on how clearly the tone stands out: in deep
  // noise the marks' level is too uncertain to lower the threshold by.
  const double sure =
      std::clamp(std::log(toneRatio_ / doubtfulTone) / std::log(clearTone / doubtfulTone), 0.0, 1.0);
  const double span = level - noise < fadeShare * full
                          ? std::clamp(level - noise, (1 - sure * (1 - lowestShare)) * full, full)
                          : full;
  const double on = noise + (centre + hysteresis) * span, off = noise + (centre - hysteresis) * span;
  const bool above = edgeRaw_ ? env > off : env > on && level >= lateSquelch * noise;
  if (above != edgeRaw_) {
    const double threshold = edgeRaw_ ? off : on;
    double crossing = crossingTime(edgeLastT_, edgeLastEnvelope_, t, env, threshold);
    // The filter turns a keyed edge into a ramp as long as itself: the
    // change is where the ramp is half way, before or after the threshold.
    // In noise the envelope stands above the tone's own, on the ramp's foot
    // most, which lengthens the marks by about as much: the less clean the
    // signal, the less is taken back.
    const double past = clean * ((edgeRaw_ ? centre - hysteresis : centre + hysteresis) - 0.5) *
                        static_cast<double>(filterLength_) / basebandRate_;
    crossing += edgeRaw_ ? past : -past;
    edgeRaw_ = above;
    edgeRawSince_ = crossing;
  }
  edgeLastEnvelope_ = env;
  edgeLastT_ = t;
  // The floors are learnt where the edges say space: every such moment for
  // the one, only those a filter's length from a mark on either side for
  // the other.
  if (!edgeRaw_) {
    const double rate = 4 * dot_ * basebandRate_;
    edgeNoise_ += (env - edgeNoise_) / rate;
    const std::uint64_t ahead = lateOut_ - 1 + filterLength_;
    if (t - edgeRawSince_ >= static_cast<double>(filterLength_) / basebandRate_ && ahead < lateIn_ &&
        late_[ahead % cap].envelope < off)
      floorNoise_ += (env - floorNoise_) / rate;
  }
  const bool wanted = edgeRaw_ && open_;
  if (wanted != edgeLevel_ && (!open_ || t - edgeRawSince_ >= holdDots * dot_))
    setLevel(wanted, open_ ? edgeRawSince_ : t);
}

void ToneDetector::setLevel(bool mark, double t) {
  if (t < edgeSince_ && replaying_) return;  // heard again, but before the line last changed
  t = std::max(t, edgeSince_);
  edgeLevel_ = mark;
  edgeSince_ = t;
  if (edgeCount_ == edgeCapacity) {
    edgeHead_ = (edgeHead_ + 1) % edgeCapacity;
    --edgeCount_;
  }
  edges_[(edgeHead_ + edgeCount_) % edgeCapacity] = {t, mark};
  ++edgeCount_;
}

void ToneDetector::measure(double length, bool wasMark) {
  if (length >= 0.3 * shortestDot && length <= 4 * longestDot) {
    marks_[markNext_] = std::log(length);
    markNext_ = (markNext_ + 1) % marks_.size();
    markCount_ = std::min(markCount_ + 1, marks_.size());
  }
  // A step toward what this interval says, taken as a dot, a dash or
  // nothing by the dot so far...
  double sample = 0;
  if (length < 0.4 * dot_) {
  } else if (length < 2 * dot_) {
    sample = length;
  } else if (wasMark && length < 5 * dot_) {
    sample = length / 3;
  }
  double next = sample > 0 ? dot_ + 0.2 * (sample - dot_) : dot_;
  // ...which can settle on a third of the sender's dot (his dots taken for
  // dashes, blips of noise for dots) or three times it: the recent marks
  // and gaps, read together, put it right.
  // (Not in deep noise, where they are as much blips as marks.)
  if (markCount_ >= clusterMarks && toneRatio_ > clearTone) {
    const double clustered = clusteredDot();
    if (std::fabs(std::log(clustered / next)) > std::log(trappedRatio)) next = clustered;
  }
  dot_ = std::clamp(next, shortestDot, longestDot);
  const double want = filterDots * dot_ * basebandRate_;
  if (std::fabs(want - static_cast<double>(filterLength_)) > 0.1 * static_cast<double>(filterLength_))
    setFilterLength();
}

// The dot length that explains the recent marks and gaps best as one and
// three dots; each counts for at most a miss, so that the blips of noise and
// the pieces of a mark cut in two by a fade pull little. A dot a third (or
// three times) the right one explains only one of the two kinds, so it is
// not kept.
double ToneDetector::clusteredDot() const {
  constexpr double miss = 0.45;  // in the logarithm: farther than this explains nothing
  const double log3 = std::log(3.0);
  const double lo = std::log(shortestDot), hi = std::log(longestDot), now = std::log(dot_);
  double best = now, bestCost = 1e300;
  constexpr int steps = 96;
  for (int i = 0; i <= steps; ++i) {
    const double d = lo + (hi - lo) * i / steps;
    double cost = 0.02 * (d - now) * (d - now);
    for (std::size_t k = 0; k < markCount_; ++k) {
      const double a = marks_[k] - d, b = a - log3;
      cost += std::min({a * a, b * b, miss * miss});
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = d;
    }
  }
  // The mean of the marks it explains, dashes taken as three dots.
  double sum = 0;
  int n = 0;
  for (std::size_t k = 0; k < markCount_; ++k) {
    const double a = marks_[k] - best, b = a - log3;
    if (std::fabs(a) < miss && std::fabs(a) <= std::fabs(b)) {
      sum += a;
      ++n;
    } else if (std::fabs(b) < miss) {
      sum += b;
      ++n;
    }
  }
  return std::exp(n > 0 ? best + sum / n : best);
}

void ToneDetector::opened(bool newTone) {
  if (open_) return;
  open_ = true;
  // Closed for a moment (a fade), the detector has kept listening; after a
  // pause as long as a change of station, it listens to the last second again.
  if (newTone || !everOpen_ || seconds() - closedSince_ > unlockSeconds) replayPending_ = true;
  everOpen_ = true;
}

void ToneDetector::spectrumFrame() {
  Spectrum& s = *spectrum_;
  for (std::size_t i = 0; i < s.size; ++i) s.in[i] = s.frame[i] * s.window[i];
  fftwf_execute(s.plan);
  // A plain mean until the average is as long as its time constant, so
  // that the first frames weigh as much as the later ones.
  s.frames = std::min(s.frames + 1, 1 / s.alpha);
  for (std::size_t k = s.lowBin; k <= s.highBin; ++k) {
    const double p =
        static_cast<double>(s.out[k][0]) * s.out[k][0] + static_cast<double>(s.out[k][1]) * s.out[k][1];
    s.average[k] += (p - s.average[k]) / s.frames;
  }
  // The highest of some hundred bins of noise alone stands above their
  // median by less the more frames are averaged; a tone must stand above
  // that: about 22 times for one frame, 5 for the full average.
  const double openAt = std::max(openRatio, openFrames / std::sqrt(s.frames));
  s.scratch.assign(s.average.begin() + static_cast<std::ptrdiff_t>(s.lowBin),
                   s.average.begin() + static_cast<std::ptrdiff_t>(s.highBin + 1));
  std::nth_element(s.scratch.begin(), s.scratch.begin() + static_cast<std::ptrdiff_t>(s.scratch.size() / 2),
                   s.scratch.end());
  const double median = s.scratch[s.scratch.size() / 2];
  if (!(median > 0)) {  // digital silence
    if (open_) closedSince_ = seconds();
    open_ = false;
    return;
  }
  std::size_t best = s.lowBin;
  for (std::size_t k = s.lowBin; k <= s.highBin; ++k)
    if (s.average[k] > s.average[best]) best = k;
  auto refined = [&](std::size_t k) {
    if (k <= s.lowBin || k >= s.highBin) return static_cast<double>(k) * s.binHz();
    const double a = std::log(s.average[k - 1] + 1e-30), b = std::log(s.average[k] + 1e-30),
                 c = std::log(s.average[k + 1] + 1e-30);
    const double den = a - 2 * b + c;
    const double shift = den < 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    return (static_cast<double>(k) + shift) * s.binHz();
  };
  const double hop = static_cast<double>(s.size / 2) / s.rate;

  if (!locked_) {
    if (s.average[best] / median > openAt) {
      lockTo(std::clamp(refined(best), lowestPitch, highestPitch));
      opened(true);
      s.closedFor = s.rivalFor = 0;
    }
    return;
  }
  const std::size_t here = static_cast<std::size_t>(std::lround(pitch_ / s.binHz()));
  double atPitch = 0;
  for (std::size_t k = here > 1 ? here - 1 : 0; k <= here + 1 && k < s.average.size(); ++k)
    atPitch = std::max(atPitch, s.average[k]);
  const double ratio = atPitch / median;
  toneRatio_ = ratio;
  if (open_ && !(ratio > closeRatio)) {
    open_ = false;
    closedSince_ = seconds();
  } else if (!open_ && ratio > openAt) {
    opened(false);
  }
  if (fixedPitch_) return;
  s.closedFor = open_ ? 0 : s.closedFor + hop;
  const bool rival = s.average[best] > 2 * atPitch && s.average[best] / median > openAt &&
                     (best + 3 < here || best > here + 3);
  s.rivalFor = rival ? s.rivalFor + hop : 0;
  if (s.rivalFor > 1.0) {
    lockTo(std::clamp(refined(best), lowestPitch, highestPitch));
    open_ = false;
    opened(true);
    s.closedFor = s.rivalFor = 0;
  } else if (s.closedFor > unlockSeconds) {
    locked_ = false;
  }
}

void AudioKeying::feed(const float* samples, std::size_t count) {
  // In pieces, so that no change is lost to the detector's bounded queue.
  constexpr std::size_t piece = 4096;
  for (std::size_t i = 0; i < count; i += piece) {
    detector_.feed(samples + i, std::min(piece, count - i));
    drain();
  }
}

void AudioKeying::drain() {
  ToneDetector::Edge edges[64];
  while (std::size_t n = detector_.takeEdges(edges, 64)) {
    for (std::size_t i = 0; i < n; ++i) {
      const double t = std::max(edges[i].seconds, since_);
      if (edges[i].mark == level_) continue;
      if (t > since_) sink_({level_, (t - since_) * 1000});
      level_ = edges[i].mark;
      since_ = t;
    }
  }
}

void AudioKeying::finish() {
  detector_.flush();
  drain();
  const double end = detector_.seconds();
  if (end > since_) sink_({level_, (end - since_) * 1000});
  if (level_) sink_({false, 1000});
  since_ = end;
  level_ = false;
}

}  // namespace skedola

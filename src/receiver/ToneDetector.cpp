// The detector is the composition of the parts in dsp/: the impulse
// blanker, the mixer, the matched filter, the levels and squelch, the dot
// length and the edge decision. What is its own is the pitch search on a
// spectrum (FFTW: a real FFT of a quarter to a third of a second, a few
// times a second, on a copy of the audio taken down to about 6 kHz), the
// tracking of the tone, the live line with its fast decision, and the
// replay of the last second when the squelch opens.
#include "receiver/ToneDetector.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "dsp/FftwPlanner.h"

namespace skedola {

namespace {

constexpr double pi = 3.14159265358979323846;

constexpr double basebandTarget = 2000;  // Hz, after the first decimation
// The band-pass in front of the envelope, where the tone is given: 6 dB
// down this far either side of it (the dot's own spectrum up to 40 wpm is
// inside), 50 dB down from 80 Hz on, so that a strong neighbour stays out.
// (Searching, the detector follows the strongest tone; there the longer
// ramps it gives the envelope cost more at the margins, a sudden fade or
// the live line near the noise, than a neighbour does.)
constexpr double channelHz = 60;
constexpr double spectrumTarget = 8000;  // Hz, the copy the pitch is searched on
// Given a tone, a stronger one is taken for it only this near (the hint a
// little off); farther, it is another station.
constexpr double hintNearHz = 60;
// A frame holds the tone where its bins stand this far over the frame's
// median; none for this long (and this many dots), the signal has gone.
constexpr double heardRatio = 10, goneSeconds = 0.8, goneDots = 10;
constexpr double shortestDot = DotEstimator::shortestDot, longestDot = DotEstimator::longestDot;
constexpr double filterDots = 0.7;                   // boxcar length in dots
constexpr double holdDots = EdgeDecision::holdDots;  // a change shorter than this is a glitch
constexpr double spectrumSeconds = 1.5;              // time constant of the averaged spectrum
constexpr double unlockSeconds = 4.0;                // closed this long, the tone is searched again
constexpr double peakDecaySeconds = 1.5;
constexpr double clearTone = EdgeDecision::clearTone;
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

std::size_t fastLengthAt(double basebandRate) {
  return std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(fastSeconds * basebandRate)));
}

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
  std::size_t lowBin = 0, highBin = 0;        // the band, for its noise
  std::size_t searchLow = 0, searchHigh = 0;  // where the tone is looked for
  double alpha = 0;
  double closedFor = 0, rivalFor = 0;
  std::vector<double> now, nowScratch;  // the last frame's own power, and a copy for its median
  double frames = 0;                    // averaged so far, up to the average's own length

  ~Spectrum() {
    if (plan) {
      const std::lock_guard<std::mutex> lock(fftwPlanner());
      fftwf_destroy_plan(plan);
    }
    fftwf_free(in);
    fftwf_free(out);
  }
  double binHz() const { return rate / static_cast<double>(size); }
};

ToneDetector::ToneDetector(double sampleRate, double pitch, bool liveLine)
    : rate_(std::clamp(sampleRate, lowestRate, highestRate)),
      liveLine_(liveLine),
      hint_(pitch > 0 ? std::clamp(pitch, lowestPitch, highestPitch) : 0),
      pitchLow_(hint_ > 0 ? std::max(lowestPitch, hint_ - hintRange) : lowestPitch),
      pitchHigh_(hint_ > 0 ? std::min(highestPitch, hint_ + hintRange) : highestPitch),
      blanker_(rate_),
      mixer_(rate_, basebandTarget, hint_ > 0 ? channelHz : 0),
      fastMixer_(rate_, basebandTarget, 0, true),
      basebandRate_(mixer_.outputRate()),
      filter_(static_cast<std::size_t>(filterDots * longestDot * basebandRate_) + 1),
      edges_(basebandRate_, longestDot),
      fastFilter_(fastLengthAt(basebandRate_)) {
  past_.assign(static_cast<std::size_t>(replaySeconds * rate_), 0.0f);
  fastPast_.assign(static_cast<std::size_t>(
                       std::lround((mixer_.delaySeconds() - fastMixer_.delaySeconds()) * basebandRate_)),
                   FastMoment{});
  setFilterLength();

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
  {
    const std::lock_guard<std::mutex> lock(fftwPlanner());
    s->plan = fftwf_plan_dft_r2c_1d(static_cast<int>(s->size), s->in, s->out, FFTW_ESTIMATE);
  }
  s->lowBin = static_cast<std::size_t>(std::floor(lowestPitch / s->binHz()));
  s->highBin = static_cast<std::size_t>(std::ceil(highestPitch / s->binHz()));
  s->searchLow = std::max(s->lowBin, static_cast<std::size_t>(std::floor(pitchLow_ / s->binHz())));
  s->searchHigh = std::min(s->highBin, static_cast<std::size_t>(std::ceil(pitchHigh_ / s->binHz())));
  s->average.assign(s->highBin + 2, 0.0);
  s->now.assign(s->highBin + 2, 0.0);
  s->nowScratch.reserve(s->highBin + 2);
  s->scratch.reserve(s->highBin + 2);
  const double hopSeconds = static_cast<double>(s->size / 2) / s->rate;
  s->alpha = std::min(1.0, hopSeconds / spectrumSeconds);
  spectrum_ = std::move(s);

  if (hint_ > 0) lockTo(hint_);
}

ToneDetector::~ToneDetector() = default;

double ToneDetector::signalToNoiseDb() const {
  const double noise = levels_.noise(), peak = levels_.peak();
  if (!squelch_.open() || noise <= 0 || peak <= noise) return 0;
  return 20 * std::log10(peak / noise);
}

double ToneDetector::delaySeconds() const {
  if (onFast_)
    return fastMixer_.delaySeconds() + static_cast<double>(fastFilter_.length()) / (2 * basebandRate_) +
           fastHoldSeconds;
  return static_cast<double>(blanker_.delay()) / rate_ + mixer_.delaySeconds() +
         static_cast<double>(filter_.length()) / (2 * basebandRate_) + holdDots * dots_.dot();
}

double ToneDetector::edgeDelaySeconds() const {
  // The blanker, the decimator, the whole filter (its ramp), the glitch
  // hold and the look-ahead of the late decision, and half a dot to spare.
  return static_cast<double>(blanker_.delay()) / rate_ + mixer_.spanSeconds() +
         static_cast<double>(filter_.length()) / basebandRate_ +
         static_cast<double>(edges_.window(dots_.dot())) / basebandRate_ + (holdDots + 0.5) * dots_.dot();
}

std::size_t ToneDetector::takeEdges(Edge* out, std::size_t max) { return edges_.takeEdges(out, max); }

void ToneDetector::feed(const float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    float x = samples[i];
    if (!std::isfinite(x)) x = 0;
    blankAndMix(x);
  }
}

void ToneDetector::blankAndMix(float x) {
  const std::int64_t n = static_cast<std::int64_t>(fed_++);
  if (locked_ && liveLine_) fastMix(x);
  const float y = blanker_.push(x);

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
  const std::int64_t out = n - static_cast<std::int64_t>(blanker_.delay());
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
  pastPos_ = pastPos_ + 1 == past_.size() ? 0 : pastPos_ + 1;
  pastCount_ = std::min(pastCount_ + 1, past_.size());
}

void ToneDetector::mix(float y, std::int64_t index) {
  std::complex<double> z;
  if (mixer_.push(static_cast<double>(y), z)) {
    mixIndex_ = index;
    basebandSample(z);
  }
}

void ToneDetector::lockTo(double hz, bool keepLevels) {
  keepLevels_ = keepLevels;
  pitch_ = lockedAt_ = hz;
  mixer_.tune(hz);
  filter_.clear();
  warm_ = 0;
  afc_ = {0, 0};
  afcCount_ = 0;
  raw_ = false;  // the decisions start again with the filter
  edges_.restart(keepLevels);
  if (!keepLevels) {
    marksHeard_ = 0;
    dots_.forget();
  }
  locked_ = true;
  // The fast decision starts again too, and gives the line back to the
  // matched filter until it has heard enough again.
  fastMixer_.tune(hz);
  fastFilter_.clear();
  std::fill(fastPast_.begin(), fastPast_.end(), FastMoment{});
  fastRaw_ = fastLevel_ = onFast_ = false;
  if (!keepLevels) fastNoise_ = fastNoiseCount_ = fastNoiseHeard_ = fastRatio_ = fastRatioCount_ = 0;
}

void ToneDetector::fastMix(float x) {
  const double clip = std::max(fastClipPeaks * levels_.peak(), blanker_.threshold());
  std::complex<double> z;
  if (!fastMixer_.push(std::clamp(static_cast<double>(x), -clip, clip), z)) return;
  if (fastFilter_.push(z)) decideFast(fastFilter_.envelope());
}

void ToneDetector::decideFast(double env) {
  const double t = seconds();
  const double dot = dots_.dot(), peak = levels_.peak();
  // The noise floor of the short filter, where both decisions agree it is
  // space and the last mark has left the filter; a plain mean at first,
  // until it is as long as its time constant. The matched filter's decision
  // stands behind by the band-pass's delay: the short filter's moment that
  // far back is the one it is asked about.
  const double lengthSeconds = static_cast<double>(fastFilter_.length()) / basebandRate_;
  const std::size_t behind = fastPast_.size();
  FastMoment then{env, !fastRaw_ && t - fastRawSince_ >= 2 * lengthSeconds};
  if (behind > 0)
    std::swap(then, fastPast_[fastPastPos_]),
        fastPastPos_ = fastPastPos_ + 1 == behind ? 0 : fastPastPos_ + 1;
  if (then.quiet && !raw_) {
    fastNoiseCount_ = std::min(fastNoiseCount_ + 1, 4 * dot * basebandRate_);
    fastNoise_ += (then.envelope - fastNoise_) / fastNoiseCount_;
    fastNoiseHeard_ += 1 / basebandRate_;
  }
  const ToneLevels::Thresholds th = ToneLevels::thresholds(fastNoise_, std::max(0.0, peak - fastNoise_));
  const bool above = fastRaw_ ? env > th.off : env > th.on;
  if (above != fastRaw_) {
    fastRaw_ = above;
    fastRawSince_ = t;
  }
  const bool open = squelch_.open();
  const bool wanted = fastRaw_ && open;
  if (wanted != fastLevel_ && (!open || t - fastRawSince_ >= fastHoldSeconds)) {
    fastLevel_ = wanted;
    fastSince_ = t;
  }
  // The ratio, a plain mean too at first (a tone in digital silence has a
  // noise floor of nothing: the ratio is then taken as high as it goes).
  constexpr double highest = 4 * fastOnRatio;
  if (static_cast<double>(marksHeard_) < fastMarks || fastNoiseHeard_ < fastNoiseSeconds || !(peak > 0)) {
    fastRatio_ = fastRatioCount_ = 0;
  } else {
    fastRatioCount_ = std::min(fastRatioCount_ + 1, fastRatioSeconds * basebandRate_);
    const double ratio = peak < highest * fastNoise_ ? peak / fastNoise_ : highest;
    fastRatio_ += (ratio - fastRatio_) / fastRatioCount_;
  }
  // The first marks of a signal stand out more than the rest (the peak
  // follows them closely while it learns): a full average is asked first.
  const bool strong = open && fastRatioCount_ >= fastRatioSeconds * basebandRate_ &&
                      fastRatio_ > (onFast_ ? fastOffRatio : fastOnRatio);
  if (strong != onFast_ && !fastLevel_ && !level_ && t - fastSince_ >= fastSwitchDots * dot &&
      t - levelSince_ >= fastSwitchDots * dot)
    onFast_ = strong;
}

void ToneDetector::setFilterLength() {
  filter_.setLength(static_cast<std::size_t>(std::lround(filterDots * dots_.dot() * basebandRate_)));
}

EdgeDecision::Context ToneDetector::edgeContext() const {
  EdgeDecision::Context c;
  c.peak = levels_.peak();
  c.noise = levels_.noise();
  c.toneRatio = toneRatio_;
  c.dot = dots_.dot();
  c.filterLength = filter_.length();
  c.open = squelch_.open();
  c.muted = muted_;
  c.replaying = replaying_;
  return c;
}

void ToneDetector::basebandSample(std::complex<double> z) {
  const std::complex<double> out = filter_.push(z);
  const std::size_t length = filter_.length();

  // The tone's drift: the turn of the filtered phasor from sample to sample
  // while the line is at mark.
  if (level_ && squelch_.open()) {
    afc_ += out * std::conj(previousOut_);
    if (++afcCount_ == 64) {
      const double offset = std::arg(afc_) * basebandRate_ / (2 * pi);
      // Given a tone, tracking stays near where the spectrum last found it:
      // what leaks in of a tone far off cannot draw it away.
      const double low = hint_ > 0 ? std::max(pitchLow_, lockedAt_ - hintNearHz) : pitchLow_,
                   high = hint_ > 0 ? std::min(pitchHigh_, lockedAt_ + hintNearHz) : pitchHigh_;
      pitch_ = std::clamp(pitch_ + 0.3 * offset, low, high);
      mixer_.retune(pitch_);
      fastMixer_.retune(pitch_);
      afc_ = {0, 0};
      afcCount_ = 0;
    }
  }
  previousOut_ = out;

  // Time of this sample at the filter's input, the blanker's delay out.
  const double t = static_cast<double>(mixIndex_ + 1) / rate_ - mixer_.delaySeconds() -
                   static_cast<double>(length) / (2 * basebandRate_);
  warm_ += 1 / basebandRate_;
  const double envelope = std::sqrt(std::norm(out));
  if (warm_ < static_cast<double>(length) / basebandRate_) {
    lastEnvelope_ = envelope;
    lastT_ = t;
    if (!keepLevels_) levels_.reset(lastEnvelope_);
    return;
  }
  decide(envelope, t);
  edges_.push(envelope, t, edgeContext());
}

void ToneDetector::decide(double env, double t) {
  const double dotSamples = dots_.dot() * basebandRate_;
  // The mean of the marks: in noise it places the threshold better than
  // their top would, at the cost of marks a little long on a clean tone.
  const double learnt = std::min(1.0, static_cast<double>(marksHeard_) / settledMarks);
  levels_.follow(env, raw_, (markDotsFirst + learnt * (markDotsSettled - markDotsFirst)) * dotSamples,
                 4 * dotSamples, peakDecaySeconds * basebandRate_);

  const ToneLevels::Thresholds th = levels_.thresholds();
  const bool open = squelch_.open();
  const bool above = raw_ ? env > th.off : env > th.on;
  if (above != raw_) {
    const double threshold = raw_ ? th.off : th.on;
    double crossing = crossingTime(lastT_, lastEnvelope_, t, env, threshold);
    // Listening again to the last second, the speed is learnt from the
    // decisions themselves.
    if (muted_ && levels_.peak() > 3 * levels_.noise()) measure(crossing - rawSince_, raw_);
    if (above && open) ++marksHeard_;
    raw_ = above;
    rawSince_ = crossing;
  }
  lastEnvelope_ = env;
  lastT_ = t;

  if (muted_) return;
  const bool wanted = raw_ && open;
  if (wanted != level_ && (!open || t - rawSince_ >= holdDots * dots_.dot())) {
    const double at = open ? rawSince_ : t;
    if (at < levelSince_ && replaying_) return;  // heard again, but before the line last changed
    const double since = std::max(at, levelSince_);
    if (open) measure(since - levelSince_, level_);
    level_ = wanted;
    levelSince_ = since;
  }
}

void ToneDetector::flush() { edges_.flush(edgeContext()); }

void ToneDetector::restart() {
  // The blanker runs on: after a silence its delay line holds the silence
  // and its mean has fallen to nothing, as at the start.
  levels_ = ToneLevels{};
  squelch_ = Squelch{};
  dots_ = DotEstimator{};
  setFilterLength();
  // The lock's own state as a new tone has it; then, as a new detector,
  // locked on the hint where one was given (not where the tone drifted to),
  // and on no tone otherwise.
  lockTo(hint_ > 0 ? hint_ : pitch_);
  if (hint_ <= 0) {
    locked_ = false;
    pitch_ = 0;
  }
  level_ = false;
  previousOut_ = {0, 0};
  toneRatio_ = 0;
  std::fill(past_.begin(), past_.end(), 0.0f);
  pastPos_ = pastCount_ = 0;
  replayPending_ = everOpen_ = muted_ = keepLevels_ = replaying_ = false;
  Spectrum& s = *spectrum_;
  std::fill(s.frame.begin(), s.frame.end(), 0.0f);
  std::fill(s.average.begin(), s.average.end(), 0.0);
  s.pos = s.count = 0;
  s.acc = s.frames = s.closedFor = s.rivalFor = 0;
}

void ToneDetector::measure(double length, bool wasMark) {
  dots_.measure(length, wasMark, toneRatio_ > clearTone);
  const double want = filterDots * dots_.dot() * basebandRate_;
  const double have = static_cast<double>(filter_.length());
  if (std::fabs(want - have) > 0.1 * have) setFilterLength();
}

void ToneDetector::opened(bool newTone) {
  if (!squelch_.reopen()) return;
  // Closed for a moment (a fade), the detector has kept listening; after a
  // pause as long as a change of station, or once the signal had gone, it
  // listens to the last second again.
  if (newTone || !everOpen_ || gone_ || seconds() - squelch_.closedSince() > unlockSeconds)
    replayPending_ = true;
  everOpen_ = true;
  gone_ = false;
  lastHeard_ = seconds();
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
    s.now[k] = p;
  }
  // The highest of some hundred bins of noise alone stands above their
  // floor by less the more frames are averaged; a tone must stand above
  // that: about 22 times for one frame, 5 for the full average.
  const double openAt = Squelch::openingRatio(s.frames);
  s.scratch.assign(s.average.begin() + static_cast<std::ptrdiff_t>(s.lowBin),
                   s.average.begin() + static_cast<std::ptrdiff_t>(s.highBin + 1));
  std::nth_element(s.scratch.begin(), s.scratch.begin() + static_cast<std::ptrdiff_t>(s.scratch.size() / 2),
                   s.scratch.end());
  const double median = s.scratch[s.scratch.size() / 2];
  // A tone stands over the band's noise, or, where there is hardly any (a
  // clean tone in digital silence), over what the keying's sidebands of the
  // band's strongest tone can be (40 dB under it): that is no tone of its own.
  double loudest = 0;
  for (std::size_t k = s.lowBin; k <= s.highBin; ++k) loudest = std::max(loudest, s.average[k]);
  const double floor = std::max(median, 1e-4 * loudest);
  // Digital silence: the band's median under what the quantisation of 16-bit
  // audio alone leaves in a bin (some 6e-8).
  if (!(median > 1e-9)) {
    squelch_.close(seconds());
    return;
  }
  // The strongest tone where it is looked for (the median is the whole
  // band's, its noise). Given a tone, the one asked for: the strongest near
  // the hint (a hint a little off), else, searching, the tone nearest it
  // that stands out; never a stronger station farther, nor, step by step,
  // the skirt of one.
  const auto strongest = [&](std::size_t from, std::size_t to) {
    std::size_t b = from;
    for (std::size_t k = from; k <= to; ++k)
      if (s.average[k] > s.average[b]) b = k;
    return b;
  };
  std::size_t best = strongest(s.searchLow, s.searchHigh);
  if (hint_ > 0) {
    const std::size_t near = static_cast<std::size_t>(std::lround(hintNearHz / s.binHz()));
    const std::size_t centre = static_cast<std::size_t>(std::lround(hint_ / s.binHz()));
    const std::size_t from = std::max(s.searchLow, centre > near ? centre - near : 0),
                      to = std::max(from, std::min(s.searchHigh, centre + near));
    best = strongest(from, to);
    // A tone is a peak, not the edge of the window on the skirt of one.
    if (best == from || best == to) best = centre;
    if (!locked_ && !(s.average[best] / floor > Squelch::openingRatio(s.frames))) {
      // Nothing near the hint: the tone nearest it of those that stand out.
      for (std::size_t d = near; d <= s.searchHigh - s.searchLow; ++d) {
        for (const std::size_t k : {centre >= d ? centre - d : 0, centre + d})
          if (k >= s.searchLow && k <= s.searchHigh && k > 0 && k + 1 < s.average.size() &&
              s.average[k] >= s.average[k - 1] && s.average[k] >= s.average[k + 1] &&
              s.average[k] / floor > Squelch::openingRatio(s.frames)) {
            best = k;
            d = s.searchHigh;  // found
            break;
          }
      }
    }
  }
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
    if (s.average[best] / floor > openAt) {
      lockTo(std::clamp(refined(best), pitchLow_, pitchHigh_));
      opened(true);
      s.closedFor = s.rivalFor = 0;
    }
    return;
  }
  const std::size_t here = static_cast<std::size_t>(std::lround(pitch_ / s.binHz()));
  double atPitch = 0;
  for (std::size_t k = here > 1 ? here - 1 : 0; k <= here + 1 && k < s.average.size(); ++k)
    atPitch = std::max(atPitch, s.average[k]);
  const double ratio = atPitch / floor;
  toneRatio_ = ratio;
  // Whether this frame alone holds the tone: the average, seconds long,
  // says a signal is there well after it has gone. Noise alone puts one of
  // the three bins so far over the frame's median once in some 300 frames.
  s.nowScratch.assign(s.now.begin() + static_cast<std::ptrdiff_t>(s.lowBin),
                      s.now.begin() + static_cast<std::ptrdiff_t>(s.highBin + 1));
  std::nth_element(s.nowScratch.begin(),
                   s.nowScratch.begin() + static_cast<std::ptrdiff_t>(s.nowScratch.size() / 2),
                   s.nowScratch.end());
  double nowAtPitch = 0;
  for (std::size_t k = here > 1 ? here - 1 : 0; k <= here + 1 && k < s.now.size(); ++k)
    nowAtPitch = std::max(nowAtPitch, s.now[k]);
  const bool heardNow =
      nowAtPitch > heardRatio * std::max(s.nowScratch[s.nowScratch.size() / 2], 1e-4 * loudest);
  if (heardNow) lastHeard_ = seconds();
  const double goneAfter = std::max(goneSeconds, goneDots * dots_.dot());
  switch (squelch_.judge(ratio, s.frames)) {
    case Squelch::Verdict::close: squelch_.close(seconds()); break;
    case Squelch::Verdict::open:
      // Closed as the signal went, it opens on the tone heard again.
      if (!gone_ || heardNow) opened(false);
      break;
    case Squelch::Verdict::none:
      // The signal has gone: no frame has held it for a while. The squelch
      // closes now, not once the average has forgotten it (seconds of
      // noise read as text).
      if (squelch_.open() && seconds() - lastHeard_ > goneAfter) {
        squelch_.close(seconds());
        gone_ = true;
      }
      break;
  }
  s.closedFor = squelch_.open() ? 0 : s.closedFor + hop;
  const bool rival = s.average[best] > 2 * atPitch && s.average[best] / floor > openAt &&
                     (best + 3 < here || best > here + 3);
  s.rivalFor = rival ? s.rivalFor + hop : 0;
  if (s.rivalFor > 1.0) {
    lockTo(std::clamp(refined(best), pitchLow_, pitchHigh_));
    squelch_.drop();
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

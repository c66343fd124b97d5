#include "skimmer/SkimChannel.h"

#include <algorithm>
#include <cmath>

#include "skimmer/Calls.h"

namespace skedola {

namespace {

constexpr double pauseSeconds = 2.0;
constexpr std::size_t longestText = 80;
constexpr std::size_t recentLength = 40;
// The ramps of the filter bank's window, in frames: about half its length.
constexpr std::size_t rampFrames = 8;
// The levels: the marks' peak followed over the tops of 1.5 marks at
// first, 3 once 30 marks are heard, the noise over 4 dots, the peak's decay
// in the spaces 6 s (a pause between overs is no fade).
constexpr double markDotsFirst = 1.5, markDotsSettled = 3, settledMarks = 30, peakDecaySeconds = 6;
// The power of a bin over its noise floor as the tone over the median of a
// spectrum of the single-signal receive: an SNR in 2500 Hz times this.
constexpr double toneRatioPerSnr = 190;

}  // namespace

SkimChannel::SkimChannel(std::uint32_t id, int bin, double frameRate, double noiseBandwidthHz,
                         SkimListener* listener)
    : id_(id),
      bin_(bin),
      enbwHz_(noiseBandwidthHz),
      listener_(listener),
      decoder_(this),
      frameRate_(frameRate),
      edges_(frameRate, DotEstimator::longestDot) {}

EdgeDecision::Context SkimChannel::context() const {
  EdgeDecision::Context c;
  c.peak = levels_.peak();
  c.noise = levels_.noise();
  // The window of the filter bank is longer than a fast dot: the marks of
  // such a signal never stand clear of their ramps, nor its gaps reach the
  // floor. Its edges are decided as those of a doubtful tone: against the
  // floor clear of the ramps, with no ramp taken back, and no fade read
  // into a run of dots that stand lower than the dashes.
  c.toneRatio = std::min(EdgeDecision::doubtfulTone, toneRatioPerSnr * std::pow(10.0, snrDb() / 10));
  c.dot = dots_.dot();
  c.filterLength = rampFrames;
  c.open = squelch_.open();
  return c;
}

void SkimChannel::frame(float power, float left, float right, float noise, double t) {
  const double a = std::sqrt(static_cast<double>(power));
  if (!started_) {
    started_ = true;
    levels_.reset(0.886 * std::sqrt(static_cast<double>(noise)));
    since_ = rawSince_ = lastT_ = t;
    lastAmplitude_ = a;
    noisePower_ = noise;
    average_ = noise;
  }
  // The squelch on the bin's averaged power over the floor.
  average_ += (power - average_) * 0.03;
  switch (squelch_.judge(average_ / std::max(static_cast<double>(noise), 1e-30), 1000)) {
    case Squelch::Verdict::close: squelch_.close(t); break;
    case Squelch::Verdict::open: squelch_.reopen(); break;
    case Squelch::Verdict::none: break;
  }
  // The live decision, for the levels and the dot length.
  const double dotFrames = dots_.dot() * frameRate_;
  const double learnt = std::min(1.0, marksHeard_ / settledMarks);
  // Through a window longer than a fast dot, a dot's top stays well under
  // a dash's: while the first marks (a dash's top the peak expected, a
  // dash among them) set the peak, a threshold between the noise and the
  // dashes' tops misses the dots, and QR2TT reads Q N2TT. So the peak
  // starts at a dot's height, and each longer mark counts as a dot of it;
  // once 30 marks have set it (their mean top, dots among them), as before.
  const double dotShare = 1 - (1 - windowShare(dots_.dot())) * (1 - learnt);
  // The peak from the tops of the marks (the top of each, once it ends),
  // the noise from the spaces clear of the ramps: the window's smear is no
  // level of either. Before a mark the window rises into it while the live
  // line still says space: noise stands over three times its mean once in
  // a thousand frames, a ramp nearly always.
  const bool clear = !raw_ && t - rawSince_ > 1.5 * rampFrames / frameRate_ && a < 3 * levels_.noise();
  if (clear) levels_.follow(a, false, 1, 4 * dotFrames, peakDecaySeconds * frameRate_);
  if (raw_) markTop_ = std::max(markTop_, a);
  // A signal back stronger than the peak that decayed while it paused: up
  // at once, before its first gaps are missed under a threshold too low.
  if (raw_ && a * dotShare > 1.5 * levels_.peak()) levels_.follow(a * dotShare, true, 2, 1, 1);
  if (expectedPeak_ > 0 && marksHeard_ == 0 && levels_.peak() < expectedPeak_ * dotShare) {
    // Where the marks were seen before it opened (the top of a dash): the
    // first are read right.
    levels_.reset(levels_.noise());
    levels_.follow(expectedPeak_ * dotShare, true, 1, 1, 1);
  }
  const ToneLevels::Thresholds th = levels_.thresholds();
  const bool above = raw_ ? a > th.off : a > th.on;
  if (above != raw_) {
    const double crossing = crossingTime(lastT_, lastAmplitude_, t, a, raw_ ? th.off : th.on);
    if (squelch_.open()) dots_.measure(crossing - rawSince_, raw_, snrDb() > 12);
    if (above) {
      ++marksHeard_;
      markTop_ = a;
    } else {
      markLengths_[marksHeard_ % markLengths_.size()] = static_cast<float>(crossing - rawSince_);
      // A mark longer than a dot stands as high as a dot of it would.
      const double top = markTop_ * dotShare / std::max(dotShare, windowShare(crossing - rawSince_));
      levels_.follow(top, true, markDotsFirst + learnt * (markDotsSettled - markDotsFirst), 1, 1);
    }
    raw_ = above;
    rawSince_ = crossing;
  }
  if (raw_ && a > th.on) {
    markPower_ += (power - markPower_) * 0.05;
    left_ += (left - left_) * 0.05;
    centre_ += (power - centre_) * 0.05;
    right_ += (right - right_) * 0.05;
  } else if (!raw_ && t - rawSince_ > 0.1) {
    noisePower_ += (noise - noisePower_) * 0.02;
  }
  lastAmplitude_ = a;
  lastT_ = t;
  edges_.push(a, t, context());
  takeEdges();
  ++frames_;
  if (edgeListener_)
    edgeListener_->known(t - static_cast<double>(edges_.window(dots_.dot()) + 1) / frameRate_);
  if (!level_ && (frames_ & 3) == 0) {
    // Up to where the edges are known: the decision's look-ahead back.
    const double known = t - static_cast<double>(edges_.window(dots_.dot()) + 1) / frameRate_;
    if (known > since_) {
      decoder_.silence((known - since_) * 1000);
      if (known - since_ >= pauseSeconds && inText_) close(known);
    }
  }
}

double SkimChannel::windowShare(double seconds) const {
  // The window is near a raised cosine twice its ramp long: the share of it
  // a mark covers where it stands highest.
  const double x = seconds * frameRate_ / (2.0 * rampFrames);
  if (x >= 1) return 1;
  return std::max(0.05, x + std::sin(M_PI * x) / M_PI);
}

double SkimChannel::typicalDot() const {
  const std::size_t n = std::min<std::size_t>(marksHeard_, markLengths_.size());
  if (n == 0) return 0;
  std::array<float, 32> sorted = markLengths_;
  std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
  return sorted[n / 4];
}

void SkimChannel::takeEdges() {
  KeyEdge e[16];
  for (std::size_t n; (n = edges_.takeEdges(e, 16)) > 0;) {
    for (std::size_t i = 0; i < n; ++i) {
      const double at = std::max(e[i].seconds, since_);
      decoder_.interval(level_, (at - since_) * 1000);
      level_ = e[i].mark;
      since_ = at;
      if (edgeListener_) edgeListener_->edge(at, level_);
      if (level_ && !inText_) {
        inText_ = true;
        textStart_ = at;
      }
    }
  }
}

void SkimChannel::character(const ClassifiedSign& sign) { append(sign.text.view()); }

void SkimChannel::wordGap() {
  if (!text_.empty() && text_.back() != ' ') append(" ");
}

void SkimChannel::append(std::string_view text) {
  text_.append(text);
  recent_.append(text);
  if (recent_.size() > recentLength) recent_.erase(0, recent_.size() - recentLength);
  if (text != " ") {
    const std::string call = skedola::lastCall(recent_);
    if (!call.empty()) lastCall_ = call;
  }
  if (text_.size() >= longestText) {
    close(lastT_);
    // The rest of the transmission goes on in the next line.
    inText_ = true;
    textStart_ = lastT_;
  }
}

void SkimChannel::close(double t) {
  inText_ = false;
  while (!text_.empty() && text_.back() == ' ') text_.pop_back();
  std::size_t lead = 0;
  while (lead < text_.size() && text_[lead] == ' ') ++lead;
  if (lead < text_.size() && listener_) {
    SkimTransmission out;
    out.seconds = textStart_;
    out.frequencyHz = frequencyHz_;
    out.snrDb = snrDb();
    out.wpm = wpm();
    out.text = text_.substr(lead);
    listener_->transmission(out);
  }
  text_.clear();
}

void SkimChannel::finish(double t) {
  edges_.flush(context());
  takeEdges();
  if (level_) {
    decoder_.interval(true, (std::max(t, since_) - since_) * 1000);
    level_ = false;
    since_ = std::max(t, since_);
  }
  decoder_.finish();
  close(t);
}

double SkimChannel::snrDb() const {
  const double noise = std::max(noisePower_, 1e-30);
  const double signal = std::max(markPower_ - noise, noise * 1e-3);
  return 10 * std::log10(signal / noise) + 10 * std::log10(enbwHz_ / 2500);
}

double SkimChannel::wpm() const {
  const double dot = decoder_.dotMs();
  return dot > 0 ? 1200 / dot : 0;
}

int SkimChannel::drift() const {
  if (centre_ <= 0) return 0;
  if (right_ > centre_ * 1.3 && right_ > left_) return 1;
  if (left_ > centre_ * 1.3) return -1;
  return 0;
}

void SkimChannel::moveTo(int bin) {
  const int step = bin - bin_;
  bin_ = bin;
  if (step > 0) {
    left_ = centre_;
    centre_ = right_;
  } else if (step < 0) {
    right_ = centre_;
    centre_ = left_;
  }
}

double SkimChannel::fraction() const {
  if (left_ <= 0 || centre_ <= 0 || right_ <= 0) return 0;
  // The main lobe is near a Gaussian: a parabola through the logarithms.
  const double l = std::log(left_), c = std::log(centre_), r = std::log(right_);
  const double d = l - 2 * c + r;
  if (d >= 0) return 0;
  return std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
}

}  // namespace skedola

#include "dsp/EdgeDecision.h"

#include <algorithm>
#include <cmath>

#include "dsp/Levels.h"

namespace skedola {

namespace {

constexpr double pi = 3.14159265358979323846;
// Under this share of the slow peak (more than the level wanders by in
// steady noise) it is a fade, and it lowers the threshold, down to the
// lowest share of the slow peak's; where it is under this many times the
// noise floor no mark begins.
constexpr double fadeShare = 0.85, lowestShare = 0.6, lateSquelch = 1.5;
// The tone over the median of the band's spectrum, for a signal read as noisy
// and as clean (some +2 and +12 dB in 2500 Hz), for the edges' ramps.
constexpr double noisyRatio = 300, cleanRatio = 3000;

}  // namespace

double crossingTime(double t0, double e0, double t1, double e1, double threshold) {
  const double d = e1 - e0;
  if (!(std::fabs(d) > 0)) return t1;
  return t0 + std::clamp((threshold - e0) / d, 0.0, 1.0) * (t1 - t0);
}

EdgeDecision::EdgeDecision(double rate, double longestDot)
    : rate_(rate), late_(2 * static_cast<std::size_t>(lateDots * longestDot * rate) + 4) {}

void EdgeDecision::restart(bool keepFloors) {
  raw_ = false;
  in_ = out_ = left_ = 0;
  inSlot_ = outSlot_ = leftSlot_ = 0;
  sum_ = squares_ = 0;
  if (!keepFloors) edgeNoise_ = floorNoise_ = 0;  // from the live floor again, once it is learnt
}

std::size_t EdgeDecision::window(double dot) const {
  return std::min(static_cast<std::size_t>(lateDots * dot * rate_), (late_.size() - 4) / 2);
}

void EdgeDecision::push(double env, double t, const Context& c) {
  late_[inSlot_] = {env, t};
  inSlot_ = next(inSlot_);
  ++in_;
  sum_ += env;
  squares_ += env * env;
  const std::size_t w = window(c.dot);
  while (out_ + w < in_) decide(w, c);
}

void EdgeDecision::flush(const Context& c) {
  const std::size_t w = window(c.dot);
  while (out_ < in_) decide(w, c);
}

// The level of the marks around a moment, from the mean and the mean square
// of the envelope about it: a share d of marks at level A over noise of mean
// n (Rayleigh, mean square 4n^2/pi) gives mean d(A - n) + n and mean
// square dA^2 + 4n^2/pi; both known, A is a root of a quadratic.
double EdgeDecision::localLevel(double n) const {
  const double count = static_cast<double>(in_ - left_);
  if (count < 1) return 0;
  const double a = sum_ / count - n, b = squares_ / count - 4 / pi * n * n;
  if (!(a > 0) || !(b > 0)) return 0;
  const double disc = b * b - 4 * a * b * n;
  if (disc < 0) return b / (2 * a);  // where the root would be, had the noise been a little less
  return (b + std::sqrt(disc)) / (2 * a);
}

void EdgeDecision::decide(std::size_t window, const Context& c) {
  const std::size_t cap = late_.size();
  while (left_ + window < out_) {
    const double old = late_[leftSlot_].envelope;
    leftSlot_ = next(leftSlot_);
    sum_ -= old;
    squares_ -= old * old;
    ++left_;
  }
  if (out_ % 4096 == 0) {  // rounding of the running sums kept from adding up
    sum_ = squares_ = 0;
    for (std::uint64_t i = left_; i < in_; ++i) {
      sum_ += late_[i % cap].envelope;
      squares_ += late_[i % cap].envelope * late_[i % cap].envelope;
    }
  }
  const Late sample = late_[outSlot_];
  const std::size_t slot = outSlot_;
  outSlot_ = next(outSlot_);
  ++out_;
  if (c.muted) return;
  const double env = sample.envelope, t = sample.seconds;
  // The noise floor: the edges' own (the marks of a fade that the line
  // read live missed lift the floor it learns just where the marks are
  // weak). On a clean tone the one that takes in the feet of the filter's
  // ramps, as the live floor does, which the ramps' correction below is set
  // for; in noise the floor clear of them, as the level of the marks assumes.
  if (!(edgeNoise_ > 0)) edgeNoise_ = floorNoise_ = c.noise;
  // The tone's ratio changes a few times a second (a frame of the
  // spectrum), the envelope thousands: its logarithms are kept.
  if (!(c.toneRatio == ratioSeen_)) {
    ratioSeen_ = c.toneRatio;
    clean_ = std::clamp(std::log(c.toneRatio / noisyRatio) / std::log(cleanRatio / noisyRatio), 0.0, 1.0);
    sure_ = std::clamp(std::log(c.toneRatio / doubtfulTone) / std::log(clearTone / doubtfulTone), 0.0, 1.0);
  }
  const double clean = clean_;
  const double noise = clean * edgeNoise_ + (1 - clean) * floorNoise_;
  // The slow peak, unless the marks around are weaker (a fade): then
  // theirs, down to a share of the slow peak; where they stand hardly above
  // the noise (the depth of a fade) no mark begins, so that the noise is not
  // read as a run of fast dots.
  const double full = c.peak - noise;
  const double level = localLevel(noise);
  // How far it may fall depends on how clearly the tone stands out: in deep
  // noise the marks' level is too uncertain to lower the threshold by.
  const double sure = sure_;
  const double span = level - noise < fadeShare * full
                          ? std::clamp(level - noise, (1 - sure * (1 - lowestShare)) * full, full)
                          : full;
  const ToneLevels::Thresholds th = ToneLevels::thresholds(noise, span);
  const bool above = raw_ ? env > th.off : env > th.on && level >= lateSquelch * noise;
  if (above != raw_) {
    const double threshold = raw_ ? th.off : th.on;
    double crossing = crossingTime(lastT_, lastEnvelope_, t, env, threshold);
    // The filter turns a keyed edge into a ramp as long as itself: the
    // change is where the ramp is half way, before or after the threshold.
    // In noise the envelope stands above the tone's own, on the ramp's foot
    // most, which lengthens the marks by about as much: the less clean the
    // signal, the less is taken back.
    const double past =
        clean *
        ((raw_ ? ToneLevels::centre - ToneLevels::hysteresis : ToneLevels::centre + ToneLevels::hysteresis) -
         0.5) *
        static_cast<double>(c.filterLength) / rate_;
    crossing += raw_ ? past : -past;
    raw_ = above;
    rawSince_ = crossing;
  }
  lastEnvelope_ = env;
  lastT_ = t;
  // The floors are learnt where the edges say space: every such moment for
  // the one, only those a filter's length from a mark on either side for
  // the other.
  if (!raw_) {
    const double rate = 4 * c.dot * rate_;
    edgeNoise_ += (env - edgeNoise_) / rate;
    const std::uint64_t ahead = out_ - 1 + c.filterLength;
    std::size_t aheadSlot = slot + c.filterLength;
    while (aheadSlot >= cap) aheadSlot -= cap;
    if (t - rawSince_ >= static_cast<double>(c.filterLength) / rate_ && ahead < in_ &&
        late_[aheadSlot].envelope < th.off)
      floorNoise_ += (env - floorNoise_) / rate;
  }
  const bool wanted = raw_ && c.open;
  if (wanted != level_ && (!c.open || t - rawSince_ >= holdDots * c.dot))
    setLevel(wanted, c.open ? rawSince_ : t, c.replaying);
}

void EdgeDecision::setLevel(bool mark, double t, bool replaying) {
  if (t < since_ && replaying) return;  // heard again, but before the line last changed
  t = std::max(t, since_);
  level_ = mark;
  since_ = t;
  if (count_ == capacity) {
    head_ = (head_ + 1) % capacity;
    --count_;
  }
  edges_[(head_ + count_) % capacity] = {t, mark};
  ++count_;
}

std::size_t EdgeDecision::takeEdges(KeyEdge* out, std::size_t max) {
  std::size_t n = 0;
  while (n < max && count_ > 0) {
    out[n++] = edges_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
  }
  return n;
}

}  // namespace skedola

#include "dsp/Blanker.h"

#include <algorithm>
#include <cmath>

namespace skedola {

ImpulseBlanker::ImpulseBlanker(double sampleRate) : rate_(sampleRate) {
  maxImpulse_ = static_cast<std::size_t>(maxImpulseSeconds * rate_);
  quietGap_ = static_cast<std::size_t>(quietGapSeconds * rate_);
  const std::size_t guard = static_cast<std::size_t>(guardSeconds * rate_);
  delay_.assign(maxImpulse_ + quietGap_ + 2 * guard + 4, 0.0f);
  holdDecay_ = std::exp(-1 / (holdSeconds * rate_));
  meanStep_ = 1 / (0.02 * rate_);
}

double ImpulseBlanker::clickLevel() const { return std::max(factor * meanAbs_, holdFactor * held_); }

float ImpulseBlanker::push(float x) {
  const std::size_t size = delay_.size();
  const std::int64_t n = static_cast<std::int64_t>(n_++);
  // (The write position kept apart: no division on every sample.)
  const std::size_t at = pos_;
  pos_ = pos_ + 1 == size ? 0 : pos_ + 1;
  delay_[at] = x;

  // An excursion is followed until it has been quiet for quietGap: short, it
  // was a click and is zeroed; long, it is a signal, and the level it set is
  // taken as the new mean at once.
  const double ax = std::fabs(x);
  if (ax > clickLevel()) {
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

  const float y = delay_[pos_];
  meanAbs_ += (std::fabs(y) - meanAbs_) * meanStep_;
  held_ = std::max(meanAbs_, held_ * holdDecay_);
  return y;
}

}  // namespace skedola

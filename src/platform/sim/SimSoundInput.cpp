/*
 * Turns the timer's tick count into a sample position and copies out what lies between it and
 * taken_.
 */
#include "platform/sim/SimSoundInput.h"

#include <algorithm>

#include "platform/Timeline.h"

namespace skedola {

std::size_t SimSoundInput::read(float* out, std::size_t max) {
  if (stopped_) return 0;
  // Counted from tick 0 on each call, so rounding down never adds up.
  const auto due =
      static_cast<std::size_t>(static_cast<double>(timer_.tickCount()) * tickMilliseconds / 1000 * rate_);
  const std::size_t n = std::min(max, due > taken_ ? due - taken_ : 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = taken_ + i;
    out[i] = at < samples_.size() ? samples_[at] : 0.0f;
  }
  taken_ += n;
  return n;
}

}  // namespace skedola

/*
 * Answers a tick with a line level: modemStatus() makes it milliseconds since the origin, and
 * levelAt() finds the interval there, starting from the last one found.
 */
#include "platform/sim/TimelineSignal.h"

#include <algorithm>
#include <cmath>

namespace skedola {

TimelineSignal::TimelineSignal(std::vector<KeyingInterval> intervals, bool loop,
                               std::optional<std::uint64_t> origin, std::uint8_t lineMask, double roundGapMs)
    : intervals_(std::move(intervals)),
      roundGap_(roundGapMs > 0 ? roundGapMs : 0),
      loop_(loop),
      origin_(origin),
      lineMask_(lineMask) {
  ends_.reserve(intervals_.size());
  for (const KeyingInterval& interval : intervals_) {
    // Negative lengths count as zero, which keeps ends_ sorted for the binary search.
    total_ += interval.milliseconds > 0 ? interval.milliseconds : 0;
    ends_.push_back(total_);
  }
}

bool TimelineSignal::levelAt(double ms) {
  // A timeline of no length has nothing to play, looping or not.
  if (ms < 0 || !(total_ > 0)) return false;
  if (ms >= total_) {
    if (!loop_) return false;
    // With 100 ms of intervals and a 50 ms gap, 270 becomes 120: in the gap, so space.
    ms = std::fmod(ms, total_ + roundGap_);
    if (ms >= total_) return false;
  }
  // A new round puts ms before the cursor too; an interval ending exactly at ms is already over.
  if (cursor_ >= ends_.size() || (cursor_ > 0 && ms < ends_[cursor_ - 1])) {
    cursor_ = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), ms) - ends_.begin());
  }
  while (cursor_ < ends_.size() && ms >= ends_[cursor_]) ++cursor_;
  return cursor_ < intervals_.size() && intervals_[cursor_].mark;
}

std::uint8_t TimelineSignal::modemStatus(std::uint64_t tick) {
  if (!origin_) origin_ = tick;
  if (tick < *origin_) return 0;
  return levelAt(static_cast<double>(tick - *origin_) * tickMilliseconds) ? lineMask_ : 0;
}

}  // namespace skedola

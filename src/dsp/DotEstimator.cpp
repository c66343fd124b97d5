#include "dsp/DotEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace skedola {

namespace {
// A dot this far from the one the recent marks and gaps show is a wrong one.
constexpr double trappedRatio = 1.6;
// ...and in deep noise, this far.
constexpr double runawayRatio = 3;
}  // namespace

void DotEstimator::measure(double length, bool wasMark, bool clear) {
  if (length >= 0.3 * shortestDot && length <= 4 * longestDot) {
    marks_[next_] = std::log(length);
    next_ = (next_ + 1) % marks_.size();
    count_ = std::min(count_ + 1, marks_.size());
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
  // and gaps, read together, put it right. In deep noise, where they are
  // as much blips as marks, only once it has run far too long: a dot grown
  // long lengthens the matched filter, which merges marks into longer ones,
  // and so on up to the longest dot, never to come back by itself.
  if (count_ >= clusterMarks) {
    const double clustered = clusteredDot();
    if (clear ? std::fabs(std::log(clustered / next)) > std::log(trappedRatio)
              : clustered * runawayRatio < next)
      next = clustered;
  }
  dot_ = std::clamp(next, shortestDot, longestDot);
}

// The dot length that explains the recent marks and gaps best as one and
// three dots; each counts for at most a miss, so that the blips of noise and
// the pieces of a mark cut in two by a fade pull little. A dot a third (or
// three times) the right one explains only one of the two kinds, so it is
// not kept.
double DotEstimator::clusteredDot() const {
  constexpr double miss = 0.45;  // in the logarithm: farther than this explains nothing
  const double log3 = std::log(3.0);
  const double lo = std::log(shortestDot), hi = std::log(longestDot), now = std::log(dot_);
  // Every candidate at once, the cost of each summed over the marks in
  // their order: the inner loop runs on vectors. (A candidate past the
  // last, never chosen, makes their count even.)
  constexpr int steps = 96, lanes = steps + 2;
  std::array<double, lanes> d{}, cost{};
  for (int i = 0; i < lanes; ++i) {
    d[i] = lo + (hi - lo) * i / steps;
    cost[i] = 0.02 * (d[i] - now) * (d[i] - now);
  }
  for (std::size_t k = 0; k < count_; ++k) {
    const double m = marks_[k];
    for (int i = 0; i < lanes; ++i) {
      const double a = m - d[i], b = a - log3;
      cost[i] += std::min(std::min(a * a, b * b), miss * miss);
    }
  }
  double best = now, bestCost = 1e300;
  for (int i = 0; i <= steps; ++i) {
    if (cost[i] < bestCost) {
      bestCost = cost[i];
      best = d[i];
    }
  }
  // The mean of the marks it explains, dashes taken as three dots.
  double sum = 0;
  int n = 0;
  for (std::size_t k = 0; k < count_; ++k) {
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

}  // namespace skedola

// The dot length of a keyed signal from the lengths of its marks and gaps
// as they are decided: a step toward each that reads as a dot or a dash,
// put right by the recent marks and gaps read together where the step has
// settled on a third (or three times) the sender's dot.
#pragma once

#include <array>
#include <cstddef>

namespace skedola {

class DotEstimator {
 public:
  static constexpr double shortestDot = 0.020, longestDot = 0.240;  // 60 and 5 wpm, in seconds

  explicit DotEstimator(double dot = 0.030) : dot_(dot) {}

  // A mark or a gap of `length` seconds ended. `clear`: the tone stands
  // clearly over the noise (in deep noise the recent marks and gaps are as
  // much blips as marks, and are not read together).
  void measure(double length, bool wasMark, bool clear);
  double dot() const { return dot_; }
  // The recent marks and gaps forgotten (a new signal); the dot kept.
  void forget() { count_ = next_ = 0; }

 private:
  double clusteredDot() const;

  static constexpr std::size_t clusterMarks = 12;
  double dot_;
  // The logarithms of the last marks' and gaps' lengths.
  std::array<double, 48> marks_{};
  std::size_t count_ = 0, next_ = 0;
};

}  // namespace skedola

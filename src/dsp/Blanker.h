// The impulse blanker: a delay line of a few milliseconds; an excursion
// above some times the mean magnitude that ends within maxImpulse is zeroed
// before it leaves the line, a longer one is a signal and sets the mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skedola {

class ImpulseBlanker {
 public:
  static constexpr double factor = 6;  // times the mean magnitude: an excursion
  // ...and this many times the mean magnitude of the strongest signal heard
  // lately (held, decaying over holdSeconds): a strong neighbour's mark
  // that begins after a space is no click, and cutting its start would
  // splash it across the band.
  static constexpr double holdFactor = 3, holdSeconds = 2;
  static constexpr double maxImpulseSeconds = 0.003, quietGapSeconds = 0.002, guardSeconds = 0.0005;

  explicit ImpulseBlanker(double sampleRate);

  // One sample in, the one delay() samples before it out (zero where it
  // was part of a click).
  float push(float x);
  std::size_t delay() const { return delay_.size() - 1; }
  // The level over which an excursion is looked at, for a clip elsewhere.
  double threshold() const { return factor * meanAbs_; }
  // The level over which an excursion is taken for a click.
  double clickLevel() const;

 private:
  double rate_;
  std::vector<float> delay_;
  std::uint64_t n_ = 0;  // samples taken into the delay line
  std::size_t pos_ = 0;  // where the next goes: n_ modulo the line's length
  double meanAbs_ = 0, held_ = 0, holdDecay_, meanStep_;
  std::int64_t excursionStart_ = -1, lastOver_ = -1;
  std::size_t maxImpulse_, quietGap_;
};

}  // namespace skedola

// The envelope filters on the baseband: a boxcar of a length that can be
// changed as it runs (matched to the dot: the filter of best signal to
// noise for a keyed rectangle) and one of a fixed short length. Both keep
// a running sum, summed afresh now and then so that rounding cannot add up.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skedola {

class MatchedFilter {
 public:
  // Lengths up to `longest` baseband samples.
  explicit MatchedFilter(std::size_t longest);

  // Empty again (the next length() outputs are its ramp).
  void clear();
  // A length in 2..longest; the sum is taken over the last samples at once.
  void setLength(std::size_t samples);
  std::size_t length() const { return length_; }
  // One sample in, the mean of the last length() out (complex: its turn
  // from sample to sample is the tone's offset).
  std::complex<double> push(std::complex<double> z);

 private:
  std::vector<std::complex<double>> history_;
  std::size_t pos_ = 0, length_ = 1;
  std::complex<double> sum_{0, 0};
  std::uint32_t sinceResum_ = 0;
};

class ShortBoxcar {
 public:
  explicit ShortBoxcar(std::size_t length);
  void clear();
  // One sample in; false while the filter is not yet full since clear().
  bool push(std::complex<double> z);
  // The magnitude of the mean of the last length() samples.
  double envelope() const { return std::sqrt(std::norm(sum_)) / static_cast<double>(history_.size()); }
  std::size_t length() const { return history_.size(); }

 private:
  std::vector<std::complex<double>> history_;
  std::size_t pos_ = 0, warm_ = 0;
  std::complex<double> sum_{0, 0};
};

}  // namespace skedola

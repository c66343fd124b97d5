// Designed FIR filters: a windowed-sinc low-pass (Kaiser window, its length
// from the transition and the attenuation asked), and a filter of such taps
// on complex samples that can be read at any sample (for a decimator, only
// at the ones it keeps). The taps are symmetric (linear phase: a delay of
// half the length, the same at every frequency) and sum to one.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace skedola {

// The taps of a low-pass at `cutoffHz` (its -6 dB point) for `rate`,
// `transitionHz` wide between pass and stop band, `attenuationDb` down in
// the stop band. An odd number of taps, at least 3.
std::vector<double> lowPassTaps(double rate, double cutoffHz, double transitionHz, double attenuationDb);

// Single precision inside (the samples of a receiver's audio need no more),
// the symmetric taps folded: half the products, in runs the compiler puts
// on vectors.
class ComplexFir {
 public:
  // `taps` symmetric, an odd number of them.
  explicit ComplexFir(const std::vector<double>& taps);
  // Empty again.
  void clear();
  // New taps of the same length (the samples kept).
  void setTaps(const std::vector<double>& taps);
  void push(std::complex<double> z) {
    const std::size_t n = length_;
    pos_ = pos_ == 0 ? n - 1 : pos_ - 1;
    re_[pos_] = re_[pos_ + n] = static_cast<float>(z.real());
    im_[pos_] = im_[pos_ + n] = static_cast<float>(z.imag());
  }
  // The filter's output at the last sample pushed.
  std::complex<double> output() const;
  std::size_t length() const { return length_; }

 private:
  std::size_t length_;
  std::vector<float> half_;  // taps 0 .. length/2
  // Each sample twice, so that the last length() stand in one run.
  std::vector<float> re_, im_;
  std::size_t pos_ = 0;
};

}  // namespace skedola

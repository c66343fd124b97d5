// Band-pass and mixer: the tone turned to baseband by a complex oscillator
// and a boxcar decimator (the band-pass: its first nulls a baseband rate
// either side of the tone), at about a given output rate.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace skedola {

class ToneMixer {
 public:
  // `outputRate` is met as nearly as a whole decimation allows.
  ToneMixer(double sampleRate, double outputRate);

  // A new tone: the oscillator and the sum start again.
  void tune(double hz);
  // The same tone a little moved (tracking): the oscillator keeps its phase.
  void retune(double hz);

  // One sample in; true when `out` holds the next baseband sample.
  bool push(double x, std::complex<double>& out) {
    acc_ += x * phasor_;
    phasor_ *= step_;
    if (++renormalise_ == 4096) {
      phasor_ /= std::abs(phasor_);
      renormalise_ = 0;
    }
    if (++count_ < decimation_) return false;
    out = acc_ / static_cast<double>(decimation_);
    acc_ = {0, 0};
    count_ = 0;
    return true;
  }

  std::size_t decimation() const { return decimation_; }
  double outputRate() const { return outputRate_; }
  double sampleRate() const { return rate_; }

 private:
  double rate_, outputRate_;
  std::size_t decimation_, count_ = 0;
  std::complex<double> phasor_{1, 0}, step_{1, 0}, acc_{0, 0};
  std::uint32_t renormalise_ = 0;
};

}  // namespace skedola

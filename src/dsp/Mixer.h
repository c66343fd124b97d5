// Band-pass and mixer: the tone turned to baseband by a complex oscillator,
// taken down to about a given rate by a designed low-pass (nothing aliases
// into the channel), and, when asked, held to a channel of a given width by
// a second low-pass at that rate: the band-pass in front of the envelope,
// which keeps a strong neighbour out of it.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

#include "dsp/Fir.h"

namespace skedola {

class ToneMixer {
 public:
  // `outputRate` is met as nearly as a whole decimation allows. `channelHz`
  // (0: none) is the half width of the channel filter, where it is 6 dB
  // down; it stops from channelHz + channelTransitionHz / 2 on.
  // `boxcarOnly`: the decimation by a boxcar alone, the cheapest and
  // shortest (for a fast, wide look at a strong tone).
  ToneMixer(double sampleRate, double outputRate, double channelHz = 0, bool boxcarOnly = false);

  static constexpr double channelTransitionHz = 40, channelAttenuationDb = 50;

  // A new tone: the oscillator and the filters start again.
  void tune(double hz);
  // The same tone a little moved (tracking): the oscillator keeps its phase.
  void retune(double hz);

  // One sample in; true when `out` holds the next baseband sample.
  bool push(double x, std::complex<double>& out) {
    // Written out: the library's complex product checks for infinities on
    // every call.
    box_ = {box_.real() + x * phasor_.real(), box_.imag() + x * phasor_.imag()};
    phasor_ = {phasor_.real() * step_.real() - phasor_.imag() * step_.imag(),
               phasor_.real() * step_.imag() + phasor_.imag() * step_.real()};
    if (++renormalise_ == 4096) {
      phasor_ /= std::abs(phasor_);
      renormalise_ = 0;
    }
    if (++boxCount_ < boxLength_) return false;
    const std::complex<double> boxed = box_ * boxScale_;
    box_ = {0, 0};
    boxCount_ = 0;
    if (boxLength_ == decimation_) {
      out = boxed;  // the boxcar alone
    } else {
      decimator_.push(boxed);
      if (++count_ < decimation_ / boxLength_) return false;
      count_ = 0;
      out = decimator_.output();
    }
    if (channel_.length() > 1) {
      channel_.push(out);
      out = channel_.output();
    }
    return true;
  }

  std::size_t decimation() const { return decimation_; }
  double outputRate() const { return outputRate_; }
  double sampleRate() const { return rate_; }
  // From the middle of the input samples a baseband sample stands for to
  // the end of the last one pushed: the filters' delay, in seconds.
  double delaySeconds() const;
  // The whole length of the filters, in seconds: a step at the input has
  // gone through them this long after it came.
  double spanSeconds() const;

 private:
  double rate_, outputRate_;
  std::size_t decimation_, count_ = 0;
  // A boxcar takes it down to some 4 kHz first (its nulls
  // fall where the rest would alias onto the channel), the designed
  // low-pass running at that rate.
  std::size_t boxLength_, boxCount_ = 0;
  double boxScale_;
  std::complex<double> box_{0, 0};
  ComplexFir decimator_, channel_;
  std::complex<double> phasor_{1, 0}, step_{1, 0};
  std::uint32_t renormalise_ = 0;
};

}  // namespace skedola

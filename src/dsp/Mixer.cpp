/*
 * Sets up the chain that moves a tone to zero frequency and lowers the sample rate: a phasor step,
 * a boxcar, a low-pass decimator and an optional channel filter. The whole decimation is split
 * between boxcar and decimator, and the delay and span are worked out from the lengths that
 * result.
 */
#include "dsp/Mixer.h"

#include <algorithm>
#include <cmath>

namespace skedola {

namespace {

constexpr double pi = 3.14159265358979323846;

std::size_t decimationFor(double sampleRate, double outputRate) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sampleRate / outputRate)));
}

// The boxcar before the low-pass: the largest part of the decimation that
// leaves at least some 3.5 kHz.
std::size_t boxFor(double sampleRate, std::size_t decimation) {
  std::size_t best = 1;
  // Later divisors overwrite earlier ones, so the largest wins: 48000 Hz with decimation 48 gives
  // 12, which leaves 4000 Hz and a factor of 4.
  for (std::size_t k = 2; k <= decimation; ++k)
    if (decimation % k == 0 && sampleRate / static_cast<double>(k) >= 3500) best = k;
  return best;
}

// Flat to some 150 Hz either side of the tone, 60 dB down where it would
// alias onto the channel after the decimation.
ComplexFir decimatorFor(double sampleRate, std::size_t decimation) {
  const std::size_t box = boxFor(sampleRate, decimation);
  if (decimation / box == 1) return ComplexFir({1.0});
  const double output = sampleRate / static_cast<double>(decimation);
  // What lies within 150 Hz of the output rate folds onto the channel. At 1000 Hz out the stop
  // band starts at 850 and the cutoff is 500; the output must exceed 300 Hz for the transition to
  // be positive.
  const double pass = 150, stop = output - 150;
  return ComplexFir(lowPassTaps(sampleRate / static_cast<double>(box), (pass + stop) / 2, stop - pass, 60));
}

}  // namespace

// The decimation is a whole number, so the true output rate can differ from the one asked, and the
// channel filter is designed for the true one.
ToneMixer::ToneMixer(double sampleRate, double outputRate, double channelHz, bool boxcarOnly)
    : rate_(sampleRate),
      outputRate_(sampleRate / static_cast<double>(decimationFor(sampleRate, outputRate))),
      decimation_(decimationFor(sampleRate, outputRate)),
      boxLength_(boxcarOnly ? decimation_ : boxFor(sampleRate, decimation_)),
      boxScale_(1.0 / static_cast<double>(boxLength_)),
      decimator_(boxcarOnly ? ComplexFir({1.0}) : decimatorFor(sampleRate, decimation_)),
      channel_(channelHz > 0 ? ComplexFir(lowPassTaps(outputRate_, channelHz, channelTransitionHz,
                                                      channelAttenuationDb))
                             : ComplexFir({1.0})) {}

void ToneMixer::tune(double hz) {
  step_ = std::polar(1.0, -2 * pi * hz / rate_);
  phasor_ = {1, 0};
  count_ = boxCount_ = 0;
  box_ = {0, 0};
  decimator_.clear();
  channel_.clear();
}

// Only the step changes: phasor, counts and filter contents stay, so the phase runs on without a
// jump.
void ToneMixer::retune(double hz) { step_ = std::polar(1.0, -2 * pi * hz / rate_); }

double ToneMixer::delaySeconds() const {
  const double channel =
      channel_.length() > 1 ? static_cast<double>(channel_.length() - 1) / (2 * outputRate_) : 0;
  // The decimator's taps stand boxLength_ input samples apart: 23 taps after a box of 12 reach
  // over 276 samples, and half of that is the delay, 2.875 ms at 48000 Hz.
  return static_cast<double>(decimator_.length() * boxLength_) / (2 * rate_) + channel;
}

double ToneMixer::spanSeconds() const {
  const double channel = channel_.length() > 1 ? static_cast<double>(channel_.length()) / outputRate_ : 0;
  return static_cast<double>(decimator_.length() * boxLength_) / rate_ + channel;
}

}  // namespace skedola

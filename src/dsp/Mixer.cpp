#include "dsp/Mixer.h"

#include <algorithm>
#include <cmath>

namespace skedola {

namespace {
constexpr double pi = 3.14159265358979323846;
}

ToneMixer::ToneMixer(double sampleRate, double outputRate)
    : rate_(sampleRate),
      decimation_(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sampleRate / outputRate)))) {
  outputRate_ = rate_ / static_cast<double>(decimation_);
}

void ToneMixer::tune(double hz) {
  step_ = std::polar(1.0, -2 * pi * hz / rate_);
  phasor_ = {1, 0};
  acc_ = {0, 0};
  count_ = 0;
}

void ToneMixer::retune(double hz) { step_ = std::polar(1.0, -2 * pi * hz / rate_); }

}  // namespace skedola

/*
 * Designs low-pass taps and runs them over complex samples. The design shapes a sinc with a Kaiser
 * window and scales it to unit sum; the filter keeps only the first half of the taps and the
 * middle one. Since each sample is stored twice, the output reads one unbroken run from pos_,
 * newest first, and changes no state, so it need not be computed for every push.
 */
#include "dsp/Fir.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace skedola {

namespace {

constexpr double pi = 3.14159265358979323846;

// The power series, each term made from the last; it stops once a term no longer matters beside
// the sum.
double besselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

}  // namespace

std::vector<double> lowPassTaps(double rate, double cutoffHz, double transitionHz, double attenuationDb) {
  // Kaiser's formulas for the window's shape and the length it needs.
  const double a = attenuationDb;
  const double beta = a > 50    ? 0.1102 * (a - 8.7)
                      : a >= 21 ? 0.5842 * std::pow(a - 21, 0.4) + 0.07886 * (a - 21)
                                : 0;
  const double width = 2 * pi * transitionHz / rate;
  // At 8000 Hz, a 400 Hz transition and 60 dB, 72.4 rounds up to 73, one more makes 74, and the
  // low bit set makes 75: odd, so that there is a middle tap.
  std::size_t n = static_cast<std::size_t>(std::ceil((a - 8) / (2.285 * width))) + 1;
  n = std::max<std::size_t>(3, n | 1);
  std::vector<double> taps(n);
  const double fc = cutoffHz / rate, middle = static_cast<double>(n - 1) / 2;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) - middle;
    // At the middle the quotient would be 0/0; its limit is 2 * fc.
    const double sinc = x == 0 ? 2 * fc : std::sin(2 * pi * fc * x) / (pi * x);
    const double r = x / middle;
    taps[i] = sinc * besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(beta);
    sum += taps[i];
  }
  for (double& t : taps) t /= sum;
  return taps;
}

ComplexFir::ComplexFir(const std::vector<double>& taps)
    : length_(taps.size()), re_(2 * taps.size(), 0.0f), im_(2 * taps.size(), 0.0f) {
  setTaps(taps);
}

void ComplexFir::setTaps(const std::vector<double>& taps) {
  // A single tap of 1 lands in half_[0], which is then the middle tap, and the filter passes
  // samples through unchanged.
  half_.assign(length_ / 2 + 1, 0.0f);
  for (std::size_t i = 0; i < half_.size() && i < taps.size(); ++i) half_[i] = static_cast<float>(taps[i]);
}

void ComplexFir::clear() {
  std::fill(re_.begin(), re_.end(), 0.0f);
  std::fill(im_.begin(), im_.end(), 0.0f);
}

std::complex<double> ComplexFir::output() const {
  // Four lanes at a time (GCC's and Clang's vector types, plain SSE): the
  // pairs of samples the folded taps weigh, the later of each pair read
  // backwards.
  using v4 = float __attribute__((vector_size(16)));
  const std::size_t n = length_, pairs = n / 2;
  const float* h = half_.data();
  const float* re = re_.data() + pos_;
  const float* im = im_.data() + pos_;
  v4 sr = {0, 0, 0, 0}, si = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 4 <= pairs; i += 4) {
    v4 w, ra, rb, ia, ib;
    std::memcpy(&w, h + i, sizeof w);
    std::memcpy(&ra, re + i, sizeof ra);
    std::memcpy(&ia, im + i, sizeof ia);
    // With 75 taps the first round loads samples 71 to 74 and turns them round, so that 74 meets 0
    // and 71 meets 3.
    std::memcpy(&rb, re + n - 4 - i, sizeof rb);
    std::memcpy(&ib, im + n - 4 - i, sizeof ib);
    rb = __builtin_shufflevector(rb, rb, 3, 2, 1, 0);
    ib = __builtin_shufflevector(ib, ib, 3, 2, 1, 0);
    sr += w * (ra + rb);
    si += w * (ia + ib);
  }
  double r = static_cast<double>(sr[0] + sr[1]) + static_cast<double>(sr[2] + sr[3]);
  double m = static_cast<double>(si[0] + si[1]) + static_cast<double>(si[2] + si[3]);
  // The pairs left over from the fours: of 37 pairs, 36 went through the vectors and one is done
  // here, before the middle tap, which has no partner.
  for (; i < pairs; ++i) {
    r += h[i] * (re[i] + re[n - 1 - i]);
    m += h[i] * (im[i] + im[n - 1 - i]);
  }
  if (n % 2 == 1) {
    r += static_cast<double>(h[pairs]) * re[pairs];
    m += static_cast<double>(h[pairs]) * im[pairs];
  }
  return {r, m};
}

}  // namespace skedola

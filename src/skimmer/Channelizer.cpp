#include "skimmer/Channelizer.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "dsp/FftwPlanner.h"

namespace skedola {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double binSpacingHz = 12.5;
constexpr std::size_t hopsPerWindow = 16;
// Audio below this is hum and the receiver's own low cut; at the edges of
// I/Q the decimating filter of the radio rolls off.
constexpr double lowestAudioHz = 100;
constexpr double iqEdgeFraction = 0.02;

// A length near `want` that FFTW transforms fast (2^a 3^b 5^c) and that
// the hops divide.
std::size_t goodLength(double want) {
  std::size_t best = 0;
  for (std::size_t n = 64; n < 1 << 20; n += hopsPerWindow) {
    std::size_t m = n;
    for (std::size_t f : {2u, 3u, 5u})
      while (m % f == 0) m /= f;
    if (m != 1) continue;
    if (best == 0 || std::abs(static_cast<double>(n) - want) < std::abs(static_cast<double>(best) - want))
      best = n;
    if (static_cast<double>(n) > want * 1.2) break;
  }
  return best;
}

}  // namespace

Channelizer::Channelizer(double sampleRate, bool iq) : rate_(sampleRate), iq_(iq) {
  n_ = goodLength(sampleRate / binSpacingHz);
  hop_ = n_ / hopsPerWindow;
  window_.resize(n_);
  double sum = 0, squares = 0;
  for (std::size_t i = 0; i < n_; ++i) {
    const double x = 2 * pi * (static_cast<double>(i) + 0.5) / static_cast<double>(n_);
    const double w = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
    window_[i] = static_cast<float>(w);
    sum += w;
    squares += w * w;
  }
  enbwBins_ = static_cast<double>(n_) * squares / (sum * sum);
  // Scaled so that a bin's value is the amplitude of a complex tone on it.
  for (float& w : window_) w = static_cast<float>(w / sum);
  const double bin = binHz();
  if (iq) {
    const auto edge = static_cast<std::ptrdiff_t>(std::floor(rate_ / 2 * (1 - iqEdgeFraction) / bin));
    firstBin_ = -edge;
    bins_ = static_cast<std::size_t>(2 * edge + 1);
  } else {
    firstBin_ = static_cast<std::ptrdiff_t>(std::ceil(lowestAudioHz / bin));
    const auto last = static_cast<std::ptrdiff_t>(std::floor((rate_ / 2 - lowestAudioHz) / bin));
    bins_ = static_cast<std::size_t>(std::max<std::ptrdiff_t>(1, last - firstBin_ + 1));
  }
  history_.assign(n_, {0, 0});
  out_.assign(bins_, {0, 0});
  std::lock_guard<std::mutex> lock(fftwPlanner());
  in_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n_));
  spectrum_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n_));
  plan_ = fftwf_plan_dft_1d(static_cast<int>(n_), reinterpret_cast<fftwf_complex*>(in_),
                            reinterpret_cast<fftwf_complex*>(spectrum_), FFTW_FORWARD, FFTW_ESTIMATE);
}

Channelizer::~Channelizer() {
  std::lock_guard<std::mutex> lock(fftwPlanner());
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  fftwf_free(in_);
  fftwf_free(spectrum_);
}

double Channelizer::frameTime() const {
  return (static_cast<double>(fed_) - static_cast<double>(n_) / 2) / rate_;
}

std::size_t Channelizer::take(const std::complex<float>* samples, std::size_t count, bool& frameDone) {
  frameDone = false;
  const std::size_t n = std::min(count, hop_ - filled_);
  std::memcpy(static_cast<void*>(history_.data() + (n_ - hop_) + filled_), samples,
              n * sizeof(std::complex<float>));
  filled_ += n;
  fed_ += n;
  if (filled_ < hop_) return n;
  filled_ = 0;
  for (std::size_t i = 0; i < n_; ++i) in_[i] = history_[i] * window_[i];
  fftwf_execute(static_cast<fftwf_plan>(plan_));
  // The window starts n_ samples back: its phase is the same for every bin
  // of one frame, and only the magnitudes and their changes are read.
  for (std::size_t b = 0; b < bins_; ++b) {
    std::ptrdiff_t k = firstBin_ + static_cast<std::ptrdiff_t>(b);
    if (k < 0) k += static_cast<std::ptrdiff_t>(n_);
    out_[b] = spectrum_[k];
  }
  std::memmove(static_cast<void*>(history_.data()), history_.data() + hop_,
               (n_ - hop_) * sizeof(std::complex<float>));
  frameDone = true;
  return n;
}

}  // namespace skedola

// The skimmer's filter bank: a short-time Fourier transform across the whole
// band, one bin for every 12.5 Hz, each bin a narrow band-pass filter whose
// output (one complex value every 5 ms) is what a channel reads. The window
// is a Blackman window of 80 ms: its main lobe (+-37 Hz) keeps two signals
// 50 Hz apart in bins of their own and its side lobes (-58 dB) keep a
// strong signal out of the bins beyond, while its length still lets a
// 40 wpm dot (30 ms) through at three quarters of its height.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace skedola {

class Channelizer {
 public:
  // Real audio (only the positive frequencies read, `iq` false) or complex
  // baseband (offsets either side of zero).
  Channelizer(double sampleRate, bool iq);
  ~Channelizer();
  Channelizer(const Channelizer&) = delete;
  Channelizer& operator=(const Channelizer&) = delete;

  double sampleRate() const { return rate_; }
  bool iq() const { return iq_; }
  std::size_t length() const { return n_; }
  std::size_t hop() const { return hop_; }
  double binHz() const { return rate_ / static_cast<double>(n_); }
  double frameSeconds() const { return static_cast<double>(hop_) / rate_; }
  // The window's equivalent noise bandwidth (Hz): what a bin's noise power
  // is the noise of.
  double noiseBandwidthHz() const { return enbwBins_ * binHz(); }
  // The bins given, lowest frequency first, and the frequency of each (Hz:
  // the audio pitch, or the offset from the I/Q centre).
  int bins() const { return static_cast<int>(bins_); }
  double frequency(double bin) const { return (bin + static_cast<double>(firstBin_)) * binHz(); }

  // Takes up to one hop of samples: true when a frame is complete, its bins
  // then in frame() until the next call. Feed the rest of a block again.
  std::size_t take(const std::complex<float>* samples, std::size_t count, bool& frameDone);
  const std::complex<float>* frame() const { return out_.data(); }
  // The time of the last frame's centre, seconds since the first sample.
  double frameTime() const;

 private:
  double rate_;
  bool iq_;
  std::size_t n_, hop_;
  std::ptrdiff_t firstBin_;  // frequency index of out_[0] (negative for I/Q)
  std::size_t bins_;
  double enbwBins_ = 0;
  std::vector<float> window_;
  std::vector<std::complex<float>> history_;  // the last n_ samples, oldest first
  std::size_t filled_ = 0;                    // of the current hop
  std::uint64_t fed_ = 0;
  std::complex<float>* in_ = nullptr;  // FFTW's aligned buffers
  std::complex<float>* spectrum_ = nullptr;
  void* plan_ = nullptr;
  std::vector<std::complex<float>> out_;
};

}  // namespace skedola

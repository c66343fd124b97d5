/*
 * Synthesises keyed-tone audio with band effects and writes samples as WAV. bandAudio sizes the
 * buffer from the main keying, adds the main tone and an optional second one, then lays noise and
 * clicks over the sum and clips it; bandNoise does the last step on silence. Fading, noise and
 * clicks draw from one generator seeded per call, so changing the order or number of draws changes
 * the samples a seed gives.
 */
#include "platform/sim/BandAudio.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>

namespace skedola {

namespace {

constexpr double pi = 3.14159265358979323846;

// The tone's gain over time: a complex Gaussian process low-passed to the
// fading rate (two one-pole stages), its magnitude of mean power one.
class Fading {
 public:
  // At 10 Hz fading and 8000 samples a second, a_ is about 0.0078 and scale_ about 22.6. A rate of
  // 0 sets a_ to 1, which next() takes as no fading and draws nothing.
  Fading(double hz, double rate, std::mt19937_64& rng) : rng_(rng) {
    a_ = hz > 0 ? 1 - std::exp(-2 * pi * hz / rate) : 1;
    // The two stages lower the power of unit white noise to about a/4.
    scale_ = hz > 0 ? std::sqrt(4.0 / a_) : 1;
    for (int i = 0; i < 20000 && hz > 0; ++i) next();  // past the start-up
  }
  double next() {
    if (a_ >= 1) return 1;
    std::complex<double> w{gauss_(rng_), gauss_(rng_)};
    s1_ += a_ * (w / std::sqrt(2.0) - s1_);
    s2_ += a_ * (s1_ - s2_);
    return std::abs(s2_) * scale_;
  }

 private:
  std::mt19937_64& rng_;
  std::normal_distribution<double> gauss_{0, 1};
  double a_, scale_;
  std::complex<double> s1_{0, 0}, s2_{0, 0};
};

void addNoiseAndImpulses(std::vector<float>& out, std::size_t from, const BandConditions& band,
                         double noiseSigma, std::mt19937_64& rng) {
  std::normal_distribution<double> gauss(0, 1);
  std::uniform_real_distribution<double> uniform(0, 1);
  // Noise and clicks are summed apart in double, so clipping happens once, on the final total.
  std::vector<double> extra(out.size() - from, 0.0);
  if (band.noise)
    for (double& e : extra) e = noiseSigma * gauss(rng);
  if (band.impulsesPerSecond > 0) {
    // Clicks: a damped burst of noise, about 1 ms, at Poisson times.
    const double rate = band.sampleRate;
    std::exponential_distribution<double> gap(band.impulsesPerSecond);
    // Exponential gaps between clicks make their times a Poisson process; clicks may overlap and
    // then add up.
    for (double t = gap(rng); t * rate < static_cast<double>(extra.size()); t += gap(rng)) {
      const std::size_t start = static_cast<std::size_t>(t * rate);
      const double peak = band.impulseAmplitude * (0.5 + 0.5 * uniform(rng));
      const double tau = 0.0003 * rate;
      // The burst ends after eight time constants, when about 0.03% of the peak is left. At 8000
      // samples a second tau is 2.4, so it lasts 19 samples.
      for (std::size_t i = start; i < extra.size() && i < start + static_cast<std::size_t>(8 * tau); ++i)
        extra[i] += peak * std::exp(-static_cast<double>(i - start) / tau) * (uniform(rng) < 0.5 ? -1 : 1);
    }
  }
  for (std::size_t i = 0; i < extra.size(); ++i)
    out[from + i] = static_cast<float>(std::clamp(static_cast<double>(out[from + i]) + extra[i], -1.0, 1.0));
}

double sigmaFor(const BandConditions& band) {
  // Tone power A^2/2 over the noise power in noiseBandwidth; white noise of
  // variance s^2 at rate fs spreads over fs/2.
  const double tonePower = band.amplitude * band.amplitude / 2;
  // With amplitude 0.25 and 10 dB, tone power is 0.03125 and the noise in band 0.003125; at 8000
  // samples a second and 2500 Hz that gives a sigma of about 0.071.
  const double inBand = tonePower / std::pow(10.0, band.snrDb / 10);
  return std::sqrt(inBand * (band.sampleRate / 2) / band.noiseBandwidth);
}

// Lowest byte first, whatever the machine's own order: 0x1234 in two bytes becomes 34 12.
void putLe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::vector<float> bandAudio(const std::vector<KeyingInterval>& keying, const BandConditions& band) {
  std::mt19937_64 rng(band.seed);
  const double rate = band.sampleRate;
  double total = band.leadSeconds + band.tailSeconds;
  for (const KeyingInterval& k : keying) total += k.milliseconds / 1000;
  std::vector<float> out(static_cast<std::size_t>(total * rate), 0.0f);

  Fading fading(band.fadingHz, rate, rng);
  // Change of level per sample: 5 ms at 8000 samples a second is 40 samples, a step of 1/40. The
  // floor of one sample avoids dividing by zero for a hard edge.
  const double edgeStep = 1 / std::max(1.0, band.edgeSeconds * rate);
  auto play = [&](const std::vector<KeyingInterval>& keys, double pitch, double amplitude, double drift,
                  bool faded) {
    double level = 0, phase = 0, t = band.leadSeconds;
    std::size_t i = static_cast<std::size_t>(band.leadSeconds * rate);
    const double perSample = drift / std::max<double>(1.0, static_cast<double>(out.size()));
    for (const KeyingInterval& k : keys) {
      // Interval ends come from the running time, so rounding to whole samples does not add up
      // over a long text.
      t += k.milliseconds / 1000;
      // The buffer is sized for the main keying, so a longer neighbour is cut at its end.
      const std::size_t end = std::min(out.size(), static_cast<std::size_t>(t * rate));
      for (; i < end; ++i) {
        // The level carries over between intervals: the fall takes place in the space after a
        // mark, and a mark shorter than the edge never reaches full level.
        level = k.mark ? std::min(1.0, level + edgeStep) : std::max(0.0, level - edgeStep);
        const double envelope = 0.5 - 0.5 * std::cos(pi * level);
        // Fading advances in spaces too, so it goes on between marks as it would on the air.
        out[i] += static_cast<float>(amplitude * envelope * (faded ? fading.next() : 1.0) * std::sin(phase));
        const double step = 2 * pi * (pitch + perSample * static_cast<double>(i)) / rate;
        // Summing the phase step by step keeps the tone free of jumps while the drift changes its
        // pitch.
        phase = std::fmod(phase + step, 2 * pi);
      }
    }
  };
  play(keying, band.pitch, band.amplitude, band.driftHz, true);
  // Decibels of amplitude, hence the 20: a neighbour at 20 dB is ten times as strong in amplitude.
  if (!band.neighbour.empty())
    play(band.neighbour, band.neighbourPitch, band.amplitude * std::pow(10.0, band.neighbourDb / 20), 0,
         false);
  addNoiseAndImpulses(out, 0, band, sigmaFor(band), rng);
  return out;
}

std::vector<float> bandNoise(double seconds, const BandConditions& band) {
  std::mt19937_64 rng(band.seed);
  std::vector<float> out(static_cast<std::size_t>(seconds * band.sampleRate), 0.0f);
  addNoiseAndImpulses(out, 0, band, sigmaFor(band), rng);
  return out;
}

std::string wav16Bytes(const std::vector<float>& samples, double sampleRate) {
  std::string s;
  const std::uint32_t rate = static_cast<std::uint32_t>(sampleRate);
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  s += "RIFF";
  // The RIFF size leaves out its own first 8 bytes of the 44-byte header: 10 samples make 20 data
  // bytes and a size of 56.
  putLe(s, 36 + data, 4);
  s += "WAVEfmt ";
  putLe(s, 16, 4);
  putLe(s, 1, 2);  // PCM
  putLe(s, 1, 2);  // mono
  putLe(s, rate, 4);
  putLe(s, rate * 2, 4);
  putLe(s, 2, 2);
  putLe(s, 16, 2);
  s += "data";
  putLe(s, data, 4);
  s.reserve(s.size() + data);
  for (float x : samples) {
    // Clamping first keeps a loud sample from wrapping to the opposite sign in 16 bits; -1 becomes
    // -32767.
    const long v = std::lround(std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767);
    putLe(s, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) & 0xFFFF, 2);
  }
  return s;
}

bool writeWav16(const std::string& path, const std::vector<float>& samples, double sampleRate,
                std::string& error) {
  const std::string bytes = wav16Bytes(samples, sampleRate);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": cannot be written";
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the test so that the file is closed even after a short write, and its
  // result counts because buffered bytes may fail only then.
  if (std::fclose(f) != 0 || !ok) {
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace skedola

// A busy band made up for the skimmer's tests, benchmarks and demo: many
// stations with made-up calls keying the usual texts (CQ, contest calls,
// exchanges) at their own speeds, pitches and strengths, with jitter and a
// pause between overs, over white noise, all from a seed. The SNR of a
// station is its key-down carrier power over the noise power in 2500 Hz,
// the same for audio and I/Q.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace skedola {

struct BandStation {
  std::string call;
  double frequencyHz = 700;  // audio pitch, or the offset from the I/Q centre
  double wpm = 25;
  double snrDb = 10;
  double jitter = 0.05;        // each element stretched by up to this fraction
  double driftHz = 0;          // over the whole band file, evenly
  double startSeconds = 0.5;   // when its first over begins
  double edgeSeconds = 0.005;  // raised-cosine rise and fall
  std::uint64_t seed = 1;
  std::vector<std::string> overs;  // the texts it keys, in turn, a pause between
  bool steady = false;             // a carrier held down, for the noise tests
};

struct BandSetup {
  double sampleRate = 8000;
  bool iq = false;
  double seconds = 30;
  bool noise = true;
  double noiseRms = 0.01;  // of the noise, full scale 1 (each of I and Q for I/Q)
  std::uint64_t seed = 1;
};

// `count` stations from `seed`, on frequencies in lowHz..highHz at least
// `spacingHz` apart, speeds 14..40 wpm, SNR in minSnr..maxSnr dB; each
// keys overs of the usual texts with its own call.
std::vector<BandStation> planBand(std::size_t count, double lowHz, double highHz, double spacingHz,
                                  double minSnrDb, double maxSnrDb, std::uint64_t seed);

// What a station keys within `seconds`: the overs it keys whole, one
// blank between them (as a decoder would read them).
std::string bandText(const BandStation& station, double seconds);

// The band as audio (real) or as I/Q, samples of the setup's rate.
std::vector<float> renderBandAudio(const std::vector<BandStation>& stations, const BandSetup& setup);
std::vector<std::complex<float>> renderBandIq(const std::vector<BandStation>& stations,
                                              const BandSetup& setup);

// The busy band --demo --skim plays: eight stations at their own speeds,
// pitches and strengths, 8000 Hz audio, `seconds` long.
std::vector<float> demoBandAudio(double seconds);

// Two-channel WAV (I, Q) of 16-bit PCM, and raw I/Q in the formats of
// --iq-format, as bytes.
std::string iqWav16Bytes(const std::vector<std::complex<float>>& samples, double sampleRate);
std::string rawIqBytes(const std::vector<std::complex<float>>& samples, const std::string& format);

}  // namespace skedola

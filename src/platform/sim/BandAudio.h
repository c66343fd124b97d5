// A receiver's audio made up for tests and benchmarks: a keying timeline
// played as a tone with raised-cosine edges, through a band with white
// Gaussian noise, slow Rayleigh fading and impulse noise, all seeded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Timeline.h"

namespace skedola {

struct BandConditions {
  double sampleRate = 8000;
  double pitch = 700;                           // Hz
  double edgeSeconds = 0.005;                   // raised-cosine rise and fall
  double amplitude = 0.25;                      // peak of the tone, full scale 1
  bool noise = false;                           // white Gaussian noise at snrDb
  double snrDb = 10;                            // tone power over the noise power in noiseBandwidth
  double noiseBandwidth = 2500;                 // Hz
  double fadingHz = 0;                          // Rayleigh fading at about this rate; 0 none
  double impulsesPerSecond = 0;                 // QRN: clicks of about 1 ms at random times
  double impulseAmplitude = 1.0;                // their peak, full scale 1 (clipped there)
  double leadSeconds = 0.5, tailSeconds = 1.0;  // silence (noise only) around the keying
  std::uint64_t seed = 1;
  double driftHz = 0;  // the tone moves this far, evenly, from the first sample to the last
  // A second station (none while its keying is empty): from the same start,
  // at its own tone, this many dB over the first (no fading); the audio is
  // clipped at full scale, so a strong one asks for a lower amplitude.
  std::vector<KeyingInterval> neighbour;
  double neighbourPitch = 0, neighbourDb = 0;
};

// The audio of `keying` under `band`, samples of -1..1 (clipped).
std::vector<float> bandAudio(const std::vector<KeyingInterval>& keying, const BandConditions& band);
// Noise alone (and impulses, as the band has them), `seconds` long.
std::vector<float> bandNoise(double seconds, const BandConditions& band);

// A WAV file of the samples: 16-bit PCM, mono. False with `error` when it
// cannot be written.
bool writeWav16(const std::string& path, const std::vector<float>& samples, double sampleRate,
                std::string& error);
// The same file as bytes.
std::string wav16Bytes(const std::vector<float>& samples, double sampleRate);

}  // namespace skedola

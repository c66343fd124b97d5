/*
 * Makes a band full of Morse stations as test audio. A plan gives each station a frequency, speed,
 * strength, texts and a seed; its texts are keyed into marks in seconds, and the marks become a
 * ramped tone that is summed with the others, noise last, as real audio or as I/Q samples. The I/Q
 * samples can then be packed into bytes. Keying depends only on the station and the length in
 * seconds, so the text reported for a station matches its signal when both use the same length.
 */
#include "platform/sim/SkimBand.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "platform/sim/PracticeSignal.h"

namespace skedola {

namespace {

constexpr double pi = 3.14159265358979323846;

std::string madeUpCall(std::mt19937_64& rng) {
  // Q prefixes are given to no country: these calls are nobody's.
  static const char letters[] = "ABCDEFGHIJKLMNOPRSTUVWXYZ";
  // Both bounds are inclusive: 0 to 24 covers the 25 letters, Q being left out. Calls come out
  // four to six characters long, such as QA1B.
  std::uniform_int_distribution<int> letter(0, 24), digit(0, 9), suffix(1, 3);
  std::string c = "Q";
  c += letters[letter(rng)];
  c += static_cast<char>('0' + digit(rng));
  for (int i = suffix(rng); i > 0; --i) c += letters[letter(rng)];
  return c;
}

std::vector<std::string> oversFor(const std::string& call, std::mt19937_64& rng) {
  // `pick` chooses both the kind of contact and the other station, so `others` must keep four
  // entries.
  std::uniform_int_distribution<int> pick(0, 3), serial(1, 999);
  static const char* others[] = {"QA1BC", "QE5XYZ", "QK7LM", "QR2TT"};
  std::vector<std::string> overs;
  switch (pick(rng)) {
    case 0:
      overs = {"CQ CQ DE " + call + " " + call + " K", "CQ CQ CQ DE " + call + " " + call + " K"};
      break;
    case 1: overs = {"CQ TEST " + call + " " + call, "TEST " + call + " TEST"}; break;
    case 2:
      overs = {std::string(others[pick(rng)]) + " 5NN " + std::to_string(serial(rng)),
               "TU " + call + " TEST"};
      break;
    default:
      overs = {std::string(others[pick(rng)]) + " DE " + call + " R UR RST 599 599 BK",
               "CQ DX DE " + call + " K"};
      break;
  }
  return overs;
}

// The keying of one station, over by over, with its pauses, up to `seconds`:
// marks as [start, end) seconds.
struct Keyed {
  std::vector<std::pair<double, double>> marks;
  std::string text;
};

Keyed keyStation(const BandStation& s, double seconds) {
  Keyed out;
  std::mt19937_64 rng(s.seed);
  std::uniform_real_distribution<double> pause(2.5, 5.0);
  double t = s.startSeconds;
  KeyingStyle style;
  style.wpm = s.wpm;
  style.jitter = s.jitter;
  std::size_t over = 0;
  // A steady station is one unbroken carrier with no text.
  if (s.steady) {
    out.marks.emplace_back(t, seconds);
    return out;
  }
  while (t < seconds && !s.overs.empty()) {
    // A fresh seed for each over, so a repeated text gets different jitter.
    style.seed = rng();
    const std::string& text = s.overs[over % s.overs.size()];
    ++over;
    const std::vector<KeyingInterval> keying = keyText(text, style);
    // The over's marks are gathered apart and joined to the result only once it is known to fit.
    // In 60 s, an over ending at 59.95 is dropped whole, marks and text.
    double u = t;
    std::vector<std::pair<double, double>> marks;
    for (const KeyingInterval& k : keying) {
      const double end = u + k.milliseconds / 1000;
      if (k.mark) marks.emplace_back(u, end);
      u = end;
    }
    // Only whole overs: a cut one would be text nobody could read whole.
    if (u + 0.1 > seconds) break;
    out.marks.insert(out.marks.end(), marks.begin(), marks.end());
    if (!out.text.empty()) out.text += ' ';
    out.text += text;
    // The pause is at least 2.5 s, so the loop ends even if a text yields no keying.
    t = u + pause(rng);
  }
  return out;
}

// Adds the station's signal: add(i, envelope, phase) for every sample of
// its marks and their ramps.
template <typename Add>
void renderStation(const BandStation& s, const BandSetup& setup, Add add) {
  const Keyed k = keyStation(s, setup.seconds);
  const double rate = setup.sampleRate;
  const std::size_t total = static_cast<std::size_t>(setup.seconds * rate);
  // At least one sample long, which also keeps the ramps from dividing by zero.
  const double edge = std::max(s.edgeSeconds, 1 / rate);
  // A changed seed, so that the starting phase is not drawn from the same numbers as the keying.
  std::mt19937_64 rng(s.seed ^ 0x9E3779B97F4A7C15ull);
  const double phase0 = std::uniform_real_distribution<double>(0, 2 * pi)(rng);
  for (const auto& [start, end] : k.marks) {
    const std::size_t from = static_cast<std::size_t>(start * rate);
    // The fall comes after the mark's end, so the range reaches one edge further. Rise and fall
    // are equally long, which keeps the mark's length at half height. The cap keeps `i` inside the
    // caller's buffer.
    const std::size_t to = std::min(total, static_cast<std::size_t>((end + edge) * rate) + 1);
    // The phase follows the frequency, drift and all, from the file's start.
    const double t0 = static_cast<double>(from) / rate;
    const double hz0 = s.frequencyHz + s.driftHz * t0 / setup.seconds;
    // The integral of the drifting frequency. A drift of 10 Hz over 60 s has added 5 Hz after 30
    // s, and 10 * 900 / 120 = 75 turns. Counting from the file's start lets marks with overlapping
    // ramps add in phase.
    const double phaseAt = phase0 + 2 * pi * (s.frequencyHz * t0 + s.driftHz * t0 * t0 / (2 * setup.seconds));
    std::complex<double> z = std::polar(1.0, phaseAt);
    std::complex<double> step = std::polar(1.0, 2 * pi * hz0 / rate);
    // The frequency grows by driftHz / seconds / rate each sample, so `step` itself is turned by
    // this constant angle; no sine is needed per sample for the tone.
    const std::complex<double> turn = std::polar(1.0, 2 * pi * s.driftHz / setup.seconds / (rate * rate));
    for (std::size_t i = from; i < to; ++i) {
      const double t = static_cast<double>(i) / rate;
      double env = 1;
      if (t < start + edge) env = 0.5 - 0.5 * std::cos(pi * std::clamp((t - start) / edge, 0.0, 1.0));
      // The smaller ramp wins, so a mark shorter than the edge starts falling before it has
      // reached full height.
      if (t > end) env = std::min(env, 0.5 + 0.5 * std::cos(pi * std::clamp((t - end) / edge, 0.0, 1.0)));
      add(i, env, z);
      z *= step;
      step *= turn;
      // Rounding in the repeated products lets the length of z wander from 1, which would change
      // the amplitude.
      if ((i & 1023) == 0) z /= std::abs(z);
    }
  }
}

}  // namespace

std::vector<BandStation> planBand(std::size_t count, double lowHz, double highHz, double spacingHz,
                                  double minSnrDb, double maxSnrDb, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<BandStation> out;
  // Evenly spread slots, each station on one, a little off its centre.
  const std::size_t slots = std::max<std::size_t>(1, static_cast<std::size_t>((highHz - lowHz) / spacingHz));
  std::vector<std::size_t> order(slots);
  for (std::size_t i = 0; i < slots; ++i) order[i] = i;
  // Taking the first `count` shuffled slots scatters the stations without using a slot twice.
  std::shuffle(order.begin(), order.end(), rng);
  std::uniform_real_distribution<double> wpm(14, 40), snr(minSnrDb, maxSnrDb), start(0.2, 3.0),
      jitter(0.0, 0.08);
  std::uniform_real_distribution<double> offset(-0.1, 0.1);
  for (std::size_t i = 0; i < count && i < slots; ++i) {
    BandStation s;
    // All draws share one generator, so adding or moving one changes the band that a given seed
    // produces.
    s.call = madeUpCall(rng);
    // With 150 Hz slots from 400 Hz, the first centre is 475 Hz and the station lies within 15 Hz
    // of it. Neighbours stay at least 0.8 of the spacing apart.
    s.frequencyHz = lowHz + (static_cast<double>(order[i]) + 0.5 + offset(rng)) * spacingHz;
    s.wpm = wpm(rng);
    s.snrDb = snr(rng);
    s.jitter = jitter(rng);
    s.startSeconds = start(rng);
    s.seed = rng();
    s.overs = oversFor(s.call, rng);
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(),
            [](const BandStation& a, const BandStation& b) { return a.frequencyHz < b.frequencyHz; });
  return out;
}

std::vector<float> demoBandAudio(double seconds) {
  BandSetup setup;
  setup.seconds = seconds;
  setup.noiseRms = 0.02;
  setup.seed = 73;
  return renderBandAudio(planBand(8, 400, 2400, 150, 6, 25, 73), setup);
}

// Keys the station again instead of storing its text, so `seconds` must be the length used for
// rendering.
std::string bandText(const BandStation& station, double seconds) { return keyStation(station, seconds).text; }

std::vector<float> renderBandAudio(const std::vector<BandStation>& stations, const BandSetup& setup) {
  const double rate = setup.sampleRate;
  std::vector<float> out(static_cast<std::size_t>(setup.seconds * rate), 0.0f);
  // Real noise of this power spreads over rate / 2; a tone of amplitude A
  // has the power A^2 / 2.
  const double noise2500 = setup.noiseRms * setup.noiseRms * 2500 / (rate / 2);
  for (const BandStation& s : stations) {
    // snrDb is measured against the noise in 2500 Hz. A noiseRms of 0.02 at 8000 samples a second
    // puts 0.00025 there, so 10 dB needs an amplitude of about 0.071. The level is the same with
    // the noise switched off.
    const double amplitude = std::sqrt(2 * noise2500 * std::pow(10.0, s.snrDb / 10));
    renderStation(s, setup, [&](std::size_t i, double env, std::complex<double> z) {
      out[i] += static_cast<float>(amplitude * env * z.imag());
    });
  }
  if (setup.noise) {
    std::mt19937_64 rng(setup.seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(setup.noiseRms));
    for (float& x : out) x += gauss(rng);
  }
  return out;
}

std::vector<std::complex<float>> renderBandIq(const std::vector<BandStation>& stations,
                                              const BandSetup& setup) {
  const double rate = setup.sampleRate;
  std::vector<std::complex<float>> out(static_cast<std::size_t>(setup.seconds * rate), {0.0f, 0.0f});
  // Complex noise of 2 noiseRms^2 spreads over the whole rate; a complex
  // tone of amplitude A has the power A^2.
  const double noise2500 = 2 * setup.noiseRms * setup.noiseRms * 2500 / rate;
  for (const BandStation& s : stations) {
    // No factor 2 here, as a complex tone has twice the power of a real one: the same example
    // gives 0.05.
    const double amplitude = std::sqrt(noise2500 * std::pow(10.0, s.snrDb / 10));
    renderStation(s, setup, [&](std::size_t i, double env, std::complex<double> z) {
      out[i] += std::complex<float>(static_cast<float>(amplitude * env * z.real()),
                                    static_cast<float>(amplitude * env * z.imag()));
    });
  }
  if (setup.noise) {
    std::mt19937_64 rng(setup.seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(setup.noiseRms));
    for (auto& x : out) x += std::complex<float>(gauss(rng), gauss(rng));
  }
  return out;
}

namespace {
void putLe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Clipped before scaling, so a loud sum cannot wrap round to the other sign. -0.5 becomes -16384,
// or 0xC000, which putLe() writes as 00 C0.
std::uint16_t pcm16(float x) {
  return static_cast<std::uint16_t>(
      static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767)));
}
}  // namespace

std::string iqWav16Bytes(const std::vector<std::complex<float>>& samples, double sampleRate) {
  std::string s;
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  const auto data = static_cast<std::uint32_t>(samples.size() * 4);
  s += "RIFF";
  // The size of all that follows this field: 36 header bytes and the data. Three samples give 12
  // data bytes, 48 here and a file of 56.
  putLe(s, 36 + data, 4);
  s += "WAVEfmt ";
  putLe(s, 16, 4);
  putLe(s, 1, 2);  // PCM
  putLe(s, 2, 2);  // I and Q
  putLe(s, rate, 4);
  putLe(s, rate * 4, 4);
  putLe(s, 4, 2);
  putLe(s, 16, 2);
  s += "data";
  putLe(s, data, 4);
  s.reserve(s.size() + data);
  for (const auto& x : samples) {
    putLe(s, pcm16(x.real()), 2);
    putLe(s, pcm16(x.imag()), 2);
  }
  return s;
}

std::string rawIqBytes(const std::vector<std::complex<float>>& samples, const std::string& format) {
  std::string s;
  for (const auto& x : samples) {
    if (format == "cu8") {
      // Zero lies between 127 and 128 and rounds to 128; 1.0 would give 256 and is held at 255,
      // -1.0 gives 0.
      for (float v : {x.real(), x.imag()})
        s +=
            static_cast<char>(static_cast<unsigned char>(std::clamp(std::lround(v * 128 + 127.5), 0L, 255L)));
    } else if (format == "cs16") {
      putLe(s, pcm16(x.real()), 2);
      putLe(s, pcm16(x.imag()), 2);
    } else {
      // Every other format name ends here: two 32-bit floats in the host's byte order, not
      // clipped.
      char b[8];
      const float re = x.real(), im = x.imag();
      std::memcpy(b, &re, 4);
      std::memcpy(b + 4, &im, 4);
      s.append(b, 8);
    }
  }
  return s;
}

}  // namespace skedola

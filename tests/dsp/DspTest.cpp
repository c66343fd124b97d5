// The parts of the receive chain on their own: the edge decision on a plain
// stream of envelope samples at a rate of its own (as a channel of a filter
// bank gives it), the mixer and the matched filter on a tone.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/Blanker.h"
#include "dsp/EdgeDecision.h"
#include "dsp/EnvelopeFilter.h"
#include "dsp/Mixer.h"

namespace skedola {
namespace {

constexpr double pi = 3.14159265358979323846;

// Keyed times (seconds, mark from the first to the second) as the envelope a
// boxcar of `ramp` seconds gives, centred on each sample's time.
double envelopeAt(const std::vector<std::pair<double, double>>& marks, double t, double ramp) {
  double covered = 0;
  for (const auto& [on, off] : marks)
    covered += std::max(0.0, std::min(off, t + ramp / 2) - std::max(on, t - ramp / 2));
  return 0.02 + covered / ramp;  // over a small floor
}

TEST(EdgeDecision, GivesTheKeyedEdgesOfAnEnvelopeStreamAtAnyRate) {
  for (const double rate : {200.0, 500.0, 2000.0}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const double dot = 0.060;
    // A dot, a dash, a letter gap, a dot; then a word of space.
    const std::vector<std::pair<double, double>> marks = {
        {1.0, 1.0 + dot}, {1.0 + 2 * dot, 1.0 + 5 * dot}, {1.0 + 8 * dot, 1.0 + 9 * dot}};
    const double ramp = 0.7 * dot;
    EdgeDecision decision(rate, 0.240);
    EdgeDecision::Context c;
    c.peak = 1.02;
    c.noise = 0.02;
    c.toneRatio = 5000;  // clean
    c.dot = dot;
    c.filterLength = static_cast<std::size_t>(std::lround(ramp * rate));
    c.open = true;
    for (int i = 0; i < static_cast<int>(3 * rate); ++i) {
      const double t = i / rate;
      decision.push(envelopeAt(marks, t, ramp), t, c);
    }
    decision.flush(c);
    KeyEdge edges[16];
    const std::size_t n = decision.takeEdges(edges, 16);
    ASSERT_EQ(n, 6u);
    for (std::size_t k = 0; k < n; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(edges[k].mark, k % 2 == 0);
      const double keyedAt = k % 2 == 0 ? marks[k / 2].first : marks[k / 2].second;
      // The ramp's length is known to the sample: within a sample and a bit.
      EXPECT_NEAR(edges[k].seconds, keyedAt, 1.5 / rate + 0.001);
    }
  }
}

TEST(EdgeDecision, AClosedSquelchGivesNoMarks) {
  EdgeDecision decision(500, 0.240);
  EdgeDecision::Context c;
  c.peak = 1;
  c.noise = 0.02;
  c.toneRatio = 5000;
  c.filterLength = 20;
  for (int i = 0; i < 2000; ++i) decision.push(i % 100 < 50 ? 1.0 : 0.02, i / 500.0, c);
  decision.flush(c);
  KeyEdge edges[4];
  EXPECT_EQ(decision.takeEdges(edges, 4), 0u);
  EXPECT_FALSE(decision.level());
}

TEST(ToneMixer, TakesTheToneToBasebandAndTheMatchedFilterAveragesIt) {
  const double rate = 8000, hz = 700;
  ToneMixer mixer(rate, 2000);
  EXPECT_EQ(mixer.decimation(), 4u);
  EXPECT_DOUBLE_EQ(mixer.outputRate(), 2000);
  mixer.tune(hz);
  MatchedFilter filter(100);
  filter.setLength(1000);  // held to the longest
  EXPECT_EQ(filter.length(), 100u);
  filter.setLength(40);
  std::complex<double> z, out;
  for (int i = 0; i < 8000; ++i)
    if (mixer.push(std::cos(2 * pi * hz * i / rate), z)) out = filter.push(z);
  // A cosine of amplitude 1 is half of it on each side of zero.
  EXPECT_NEAR(std::abs(out), 0.5, 0.01);
  // A tone 200 Hz away averages out in the filter.
  mixer.tune(hz + 200);
  filter.clear();
  for (int i = 0; i < 8000; ++i)
    if (mixer.push(std::cos(2 * pi * hz * i / rate), z)) out = filter.push(z);
  EXPECT_LT(std::abs(out), 0.05);
}

// The blanker: a click in a space is zeroed; the start of a strong mark
// after a space (of a neighbour 20 dB over the weak signal it was quiet
// for) is no click and passes untouched.
TEST(ImpulseBlanker, ZeroesAClickButNotTheStartOfAStrongMark) {
  const double rate = 8000;
  ImpulseBlanker blanker(rate);
  std::vector<float> in(static_cast<std::size_t>(3 * rate), 0.0f), out;
  std::uint64_t noise = 1;
  for (std::size_t i = 0; i < in.size(); ++i) {
    noise = noise * 6364136223846793005ull + 1442695040888963407ull;
    // Noise (and a weak signal) whose mean magnitude, six times over, is
    // about the strong mark's peak.
    in[i] = 0.15f * (static_cast<float>(noise >> 40) / static_cast<float>(1 << 24) - 0.5f);
    const double t = static_cast<double>(i) / rate;
    // A strong tone keyed: 0.5-0.7 s, 1.0-1.2 s (a raised-cosine start of 5 ms).
    for (const double on : {0.5, 1.0})
      if (t >= on && t < on + 0.2) {
        const double ramp = std::min(1.0, (t - on) / 0.005);
        in[i] += static_cast<float>(0.25 * (0.5 - 0.5 * std::cos(pi * ramp)) * std::sin(2 * pi * 850 * t));
      }
  }
  in[static_cast<std::size_t>(2.0 * rate)] += 0.8f;  // a click of one sample, far from the marks
  for (const float x : in) out.push_back(blanker.push(x));
  const std::size_t delay = blanker.delay();
  EXPECT_EQ(out[static_cast<std::size_t>(2.0 * rate) + delay], 0.0f);
  // The second mark: the first one told the blanker how strong it is.
  for (const double on : {1.0})
    for (std::size_t i = static_cast<std::size_t>(on * rate); i < static_cast<std::size_t>((on + 0.2) * rate);
         ++i)
      ASSERT_EQ(out[i + delay], in[i]) << "mark at " << on << " s, sample " << i;
}

// The channel filter: the tone and its keying's own spectrum pass, a
// neighbour from 100 Hz away is 50 dB down, and nothing aliases onto the
// channel from where the decimation folds.
TEST(ToneMixer, TheChannelFilterKeepsANeighbourOut) {
  for (const double rate : {8000.0, 48000.0}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    struct Case {
      double offset, lowest, highest;  // the gain, in dB
    };
    for (const Case c :
         {Case{0, -0.1, 0.1}, Case{30, -0.5, 0.1}, Case{75, -7, -5}, Case{-100, -200, -50},
          Case{150, -200, -50}, Case{-400, -200, -50}, Case{2000, -200, -50}, Case{1950, -200, -50}}) {
      SCOPED_TRACE(c.offset);
      ToneMixer mixer(rate, 2000, 75);
      mixer.tune(700);
      std::complex<double> z;
      double peak = 0;
      for (int i = 0; i < static_cast<int>(rate); ++i)
        if (mixer.push(2 * std::cos(2 * pi * (700 + c.offset) * i / rate), z) && i > rate / 2)
          peak = std::max(peak, std::abs(z));
      const double db = 20 * std::log10(peak + 1e-12);
      EXPECT_GE(db, c.lowest);
      EXPECT_LE(db, c.highest);
    }
  }
}

}  // namespace
}  // namespace skedola

// The skimmer on small generated bands: what opens a channel and what must
// not, what each channel reads, and that a silent one goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/SkimBand.h"
#include "skimmer/Calls.h"
#include "skimmer/Skimmer.h"

namespace skedola {
namespace {

// Renders synthetic Morse bands from described stations, runs them through a Skimmer and compares
// what it reports with the text known to have been keyed. A test describes its senders with
// station() and hands them to skim(), which renders the band, feeds it in one block and returns
// the Collected listener holding the reported transmissions. cer() then scores that text against
// bandText(). The list from skim() is complete because it calls finish(); the silence test drives
// a Skimmer by hand without it, so its line has to arrive from feeding alone.
struct Collected final : SkimListener {
  void transmission(const SkimTransmission& t) override { lines.push_back(t); }
  std::vector<SkimTransmission> lines;
  // Every text read near `hz`, one blank between transmissions.
  std::string textNear(double hz, double within = 20) const {
    std::string out;
    // Joined in the order of reporting. The default 20 Hz keeps stations 50 Hz apart separate: 980
    // to 1020 and 1030 to 1070.
    for (const auto& t : lines)
      if (std::abs(t.frequencyHz - hz) <= within) out += (out.empty() ? "" : " ") + t.text;
    return out;
  }
};

// Characters wrong per character sent, as the benchmarks count it.
double cer(const std::string& truth, const std::string& got) {
  // Edit distance on a single row: after round i, row[j] is the cost of turning the first i
  // characters of truth into the first j of got. Sent "K1A" and read "K1" gives one deletion, so
  // 1/3.
  std::vector<std::size_t> row(got.size() + 1);
  for (std::size_t j = 0; j <= got.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= truth.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= got.size(); ++j) {
      // The old row[j] is the next column's diagonal, so it must be saved before the line below
      // overwrites it.
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (truth[i - 1] == got[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  // An empty truth scores 0 whatever was read. Surplus text can push the rate above 1: "K" read as
  // "TEST" gives 4.
  return truth.empty() ? 0 : static_cast<double>(row[got.size()]) / static_cast<double>(truth.size());
}

BandStation station(const std::string& call, double hz, double wpm, double snr, std::uint64_t seed) {
  BandStation s;
  s.call = call;
  s.frequencyHz = hz;
  s.wpm = wpm;
  s.snrDb = snr;
  s.seed = seed;
  s.overs = {"CQ CQ DE " + call + " " + call + " K", "TEST " + call + " TEST"};
  return s;
}

Collected skim(const std::vector<BandStation>& stations, const BandSetup& setup,
               std::size_t* open = nullptr) {
  // Declared before the skimmer, which holds its address, so it is destroyed after it.
  Collected out;
  Skimmer skimmer(setup.sampleRate, setup.iq, &out);
  if (setup.iq) {
    const auto samples = renderBandIq(stations, setup);
    skimmer.feed(samples.data(), samples.size());
  } else {
    const auto samples = renderBandAudio(stations, setup);
    skimmer.feed(samples.data(), samples.size());
  }
  // Counted before finish(), so it tells what is open as the band ends.
  if (open) *open = skimmer.openChannels();
  skimmer.finish();
  return out;
}

TEST(SkimmerTest, EachSignalOfABandIsReadOnAChannelOfItsOwnAudioAndIq) {
  struct Case {
    const char* name;
    bool iq;
    double rate;
    std::vector<BandStation> stations;
  };
  const Case cases[] = {
      // Equal strength, 50 Hz apart.
      {"50 Hz apart", false, 8000, {station("QA1BC", 1000, 24, 10, 1), station("QE2XY", 1050, 30, 10, 2)}},
      // 20 dB weaker, 150 Hz beside a strong one.
      {"weak beside strong",
       false,
       8000,
       {station("QK3LM", 800, 26, 28, 3), station("QR4TT", 950, 22, 8, 4)}},
      // Offsets either side of the centre, 14 and 40 wpm.
      {"I/Q",
       true,
       48000,
       {station("QT5AB", -6000, 14, 12, 5), station("QV6CD", 3000, 36, 12, 6),
        station("QW7EF", 50, 28, 6, 7)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandSetup setup;
    setup.iq = c.iq;
    setup.sampleRate = c.rate;
    setup.seconds = 24;
    setup.noiseRms = c.iq ? 0.003 : 0.02;
    const Collected got = skim(c.stations, setup);
    std::map<double, int> channels;
    for (const auto& t : got.lines) {
      // Every line is one of the stations': no channel of its own for a sideband.
      bool near = false;
      // Windows of 15 Hz cannot overlap here, as the closest stations are 50 Hz apart; a line at
      // 1025 Hz belongs to neither and fails.
      for (const auto& s : c.stations) near = near || std::abs(t.frequencyHz - s.frequencyHz) < 15;
      EXPECT_TRUE(near) << t.frequencyHz << " Hz: " << t.text;
    }
    for (const auto& s : c.stations) {
      SCOPED_TRACE(s.call);
      const std::string truth = bandText(s, setup.seconds);
      const std::string text = got.textNear(s.frequencyHz);
      // A station never read leaves an empty text and a rate of 1, so it fails here even though
      // the loop below has nothing to check.
      EXPECT_LE(cer(truth, text), 0.05) << "sent: " << truth << "\nread: " << text;
      for (const auto& t : got.lines) {
        if (std::abs(t.frequencyHz - s.frequencyHz) >= 15) continue;
        EXPECT_NEAR(t.wpm, s.wpm, s.wpm * 0.15) << t.text;
        EXPECT_NEAR(t.snrDb, s.snrDb, 4) << t.text;
      }
    }
  }
}

TEST(SkimmerTest, NoiseACarrierAndTheClicksOfAStrongSignalOpenNothingOfTheirOwn) {
  BandSetup setup;
  setup.seconds = 60;
  setup.noiseRms = 0.02;
  // Starts at a value the check for 0 would refuse, so skim() must have written it.
  std::size_t open = 99;
  EXPECT_TRUE(skim({}, setup, &open).lines.empty());
  EXPECT_EQ(open, 0u);

  BandSetup iq = setup;
  iq.iq = true;
  iq.sampleRate = 48000;
  iq.seconds = 20;
  iq.noiseRms = 0.003;
  EXPECT_TRUE(skim({}, iq, &open).lines.empty());
  EXPECT_EQ(open, 0u);

  // A carrier held down, and a +30 dB signal keyed with hard 1 ms edges.
  BandStation carrier = station("", 1500, 20, 20, 8);
  carrier.steady = true;
  carrier.startSeconds = 2;
  BandStation loud = station("QZ9ZZ", 700, 28, 30, 9);
  loud.edgeSeconds = 0.001;
  setup.seconds = 30;
  const Collected got = skim({carrier, loud}, setup);
  // Without this, a skimmer that read nothing would pass the loop below.
  ASSERT_FALSE(got.lines.empty());
  for (const auto& t : got.lines) EXPECT_NEAR(t.frequencyHz, 700, 15) << t.text;
}

TEST(SkimmerTest, AChannelFollowsADriftingSignalAndClosesWhenItFallsSilent) {
  BandSetup setup;
  setup.seconds = 40;
  setup.noiseRms = 0.02;
  BandStation s = station("QD8FT", 900, 25, 15, 10);
  s.driftHz = 50;
  s.overs = {"CQ CQ DE QD8FT QD8FT K"};
  const Collected got = skim({s}, setup);
  std::string text;
  // Joined without textNear(), whose fixed window would lose a moving signal. A second channel on
  // the same signal would repeat text and raise the error rate.
  for (const auto& t : got.lines) text += (text.empty() ? "" : " ") + t.text;
  EXPECT_LE(cer(bandText(s, setup.seconds), text), 0.05) << text;
  ASSERT_FALSE(got.lines.empty());
  // Accepts 930 to 960 Hz, so a channel still sitting at the starting 900 fails.
  EXPECT_NEAR(got.lines.back().frequencyHz, 945, 15);

  // Keys for a few seconds, then noise alone: the channel goes.
  Collected out;
  Skimmer skimmer(8000, false, &out);
  BandStation brief = station("QB1RF", 1200, 25, 15, 11);
  brief.overs = {"CQ DE QB1RF"};
  setup.seconds = 9;
  auto samples = renderBandAudio({brief}, setup);
  skimmer.feed(samples.data(), samples.size());
  EXPECT_EQ(skimmer.openChannels(), 1u);
  setup.seconds = 25;
  samples = renderBandAudio({}, setup);
  // The same skimmer takes the noise as a continuation, so the channel opened above must close by
  // itself.
  skimmer.feed(samples.data(), samples.size());
  EXPECT_EQ(skimmer.openChannels(), 0u);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0].text, "CQ DE QB1RF");
}

TEST(SkimmerTest, CallSignsAreToldFromTheWordsAroundThem) {
  for (const char* call : {"QA1BC", "DL1ABC", "K1A", "9A2XY", "VK2/G4ABC", "G4ABC/P", "3DA0XY"})
    EXPECT_TRUE(looksLikeCall(call)) << call;
  // Near misses count too: "2E" has nothing after its prefix, and "QA1BC/" ends in a bare stroke.
  for (const char* word : {"CQ", "TEST", "5NN", "599", "TU", "DE", "K", "RST", "73", "2E", "QA1BC/"})
    EXPECT_FALSE(looksLikeCall(word)) << word;
  EXPECT_EQ(lastCall("CQ CQ DE QA1BC QA1BC K"), "QA1BC");
  // The trailing 599 is passed over, and the later of the two calls wins.
  EXPECT_EQ(lastCall("QE5XYZ DE QK7LM 599"), "QK7LM");
  EXPECT_EQ(lastCall("TEST TEST"), "");
}

}  // namespace
}  // namespace skedola

// The adaptive decoder on its own: timelines in, the text out, fed as
// --decode feeds it (whole intervals) and as the station feeds it (an edge
// at each change, the space so far at every tick).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/Decode.h"
#include "app/DecodeAdaptive.h"
#include "app/Encode.h"
#include "platform/sim/PracticeSignal.h"
#include "receiver/AdaptiveDecoder.h"

namespace skedola {
namespace {

KeyingStyle style(double wpm, double jitter = 0, std::uint64_t seed = 1) {
  KeyingStyle s;
  s.wpm = wpm;
  s.jitter = jitter;
  s.jitterShape = JitterShape::Normal;
  s.seed = seed;
  return s;
}

// Flips of the line of `ms` at the given times (ms from the start), each
// inside the interval it falls into.
std::vector<KeyingInterval> withFlips(const std::vector<KeyingInterval>& timeline, std::vector<double> at,
                                      double ms) {
  std::sort(at.begin(), at.end());
  std::vector<KeyingInterval> out;
  auto push = [&](bool mark, double d) {
    if (!(d > 0)) return;
    if (!out.empty() && out.back().mark == mark) {
      out.back().milliseconds += d;
    } else {
      out.push_back({mark, d});
    }
  };
  double now = 0;
  std::size_t next = 0;
  for (const KeyingInterval& i : timeline) {
    double from = now;
    const double end = now + i.milliseconds;
    while (next < at.size() && at[next] + ms < end) {
      if (at[next] < from) {
        ++next;
        continue;
      }
      push(i.mark, at[next] - from);
      push(!i.mark, ms);
      from = at[next] + ms;
      ++next;
    }
    push(i.mark, end - from);
    now = end;
  }
  return out;
}

std::vector<KeyingInterval> operator+(std::vector<KeyingInterval> a, const std::vector<KeyingInterval>& b) {
  for (const KeyingInterval& i : b) {
    if (!a.empty() && a.back().mark == i.mark) {
      a.back().milliseconds += i.milliseconds;
    } else {
      a.push_back(i);
    }
  }
  return a;
}

// The timeline of dots and dashes given as unit lengths: positive a mark,
// negative a space.
std::vector<KeyingInterval> units(double wpm, std::initializer_list<double> lengths) {
  std::vector<KeyingInterval> out;
  for (double u : lengths) out.push_back({u > 0, std::abs(u) * 1200.0 / wpm});
  return out;
}

// The times of the marks' middles and of the gaps', for glitches that fall
// inside one.
double middleOf(const std::vector<KeyingInterval>& timeline, std::size_t index) {
  double t = 0;
  for (std::size_t i = 0; i < index; ++i) t += timeline[i].milliseconds;
  return t + timeline[index].milliseconds / 2;
}

const std::string text = "CQ DE QX2RTA = UR 599 5NN <AR> 73 <SK>";
const std::string shown = "CQ DE QX2RTA  =  UR 599 5NN  AR 73  SK";

TEST(AdaptiveDecoderTest, ReadsTimelinesOfEveryKind) {
  const auto clean20 = keyText("VVV " + text, style(20));
  // A glitch of 10 ms in a dash (V's), in an element gap, in a letter gap
  // and in a word gap of the lead-in.
  const auto glitched = withFlips(clean20,
                                  {middleOf(clean20, 6), middleOf(clean20, 9), middleOf(clean20, 7),
                                   middleOf(clean20, 15), middleOf(clean20, 41)},
                                  10);
  ASSERT_GT(glitched.size(), clean20.size() + 8);
  KeyingStyle farnsworth = style(25, 0.05);
  farnsworth.spacingUnit = 4.8;  // spaced as 12 wpm
  KeyingStyle heavy = style(20, 0.05);
  heavy.dashUnits = 4.0;
  KeyingStyle light = style(20, 0.05);
  light.dashUnits = 2.5;
  KeyingStyle rushed = style(22, 0.05, 3);
  rushed.spacingUnit = 0.8;  // letter gaps of 2.4 dots, word gaps of 5.6
  struct Case {
    const char* name;
    std::vector<KeyingInterval> timeline;
    std::string expected;  // the end of the text
  };
  const Case cases[] = {
      {"clean at the start-up speed, lead-in and all", clean20, "VVV " + shown},
      {"clean at 8 wpm", keyText("VVV " + text, style(8)), shown},
      {"clean at 45 wpm", keyText("VVV " + text, style(45)), shown},
      {"10 % jitter at 30 wpm", keyText("VVV " + text, style(30, 0.10, 4)), shown},
      {"15 % jitter at 16 wpm", keyText("VVV " + text, style(16, 0.15, 2)), shown},
      {"glitches in marks and gaps", glitched, "VVV " + shown},
      {"a jump from 12 to 40 wpm", keyText("VVV PARIS ", style(12)) + keyText("TEST " + text, style(40)),
       shown},
      {"a jump from 40 to 20 wpm", keyText("VVV PARIS ", style(40)) + keyText("TEST " + text, style(20)),
       shown},
      {"a key held down for seconds between words",
       keyText("VVV PARIS ", style(25)) + units(25, {-4, 100, -10}) + keyText(text, style(25)), shown},
      {"Farnsworth spacing", keyText("VVV " + text, farnsworth), shown},
      {"weighting 4.0", keyText("VVV " + text, heavy), shown},
      {"weighting 2.5", keyText("VVV " + text, light), shown},
      {"letter and word gaps rushed", keyText("VVV " + text + " " + text, rushed), shown + " " + shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = decodeTimelineAdaptive(c.timeline);
    ASSERT_GE(out.size(), c.expected.size()) << out;
    EXPECT_EQ(out.substr(out.size() - c.expected.size()), c.expected) << out;
  }
}

TEST(AdaptiveDecoderTest, AnInvalidPatternIsReadAsTheCharacterItIsClearlyNearest) {
  // "?" (..--..) with its second dash keyed short: read mark by mark it is
  // ..-..., which is no character; "?" is by far the likeliest.
  const auto lead = keyText("VVV VVV ", style(20));
  struct Case {
    const char* name;
    std::vector<KeyingInterval> sign;
    const char* expected;
  };
  // Each after the rest of a word gap.
  const Case cases[] = {
      {"a short dash in ?", units(20, {-4, 1, -1, 1, -1, 3, -1, 1.45, -1, 1, -1, 1, -3}), "?"},
      {"a short dash in .", units(20, {-4, 1, -1, 3, -1, 1, -1, 1.45, -1, 1, -1, 3, -3}), "."},
      // Nothing near enough: eight dots are no character and nothing is
      // clearly the one meant; nor is a clean pattern that is no character.
      {"eight dots", units(20, {-4, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -3}), "\xB0"},
      {"a pattern that is no character", units(20, {-4, 1, -1, 3, -1, 1, -1, 3, -3}), "\xB0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeTimelineAdaptive(lead + c.sign), "VVV VVV " + std::string(c.expected));
  }
}

TEST(AdaptiveDecoderTest, OnTheEdgesOfAWeakSignalADotStaysADot) {
  // A weak tone's detector moves every edge by some 0.2 dot whatever the
  // element: the dots and gaps spread far more for their length than the
  // dashes. After a lead-in so keyed, each sign with one duration off.
  std::mt19937 random(7);
  std::normal_distribution<double> shift(0, 0.2);
  std::vector<KeyingInterval> lead = keyText("VVV " + text + " " + text + " " + text + " TEST ", style(30));
  double offset = 0;
  for (KeyingInterval& i : lead) {
    const double next = i.mark ? shift(random) * 40 : 0;  // the mark's end moves, its start with the last
    i.milliseconds = std::max(5.0, i.milliseconds + (i.mark ? next - offset : offset));
    if (i.mark) offset = next;
  }
  struct Case {
    const char* name;
    std::vector<KeyingInterval> sign;
    const char* expected;
  };
  const Case cases[] = {
      {"a long dot in P", units(30, {-4, 0.9, -1, 3, -1, 2.9, -1, 1.55, -3}), "P"},
      {"a stretched element gap in 3", units(30, {-4, 1, -1, 0.8, -1, 1.1, -1.7, 2.6, -1, 3, -3}), "3"},
      {"a dash broken in ,", units(30, {-4, 1.2, -0.4, 1.4, -1, 3, -1, 1, -1, 1, -1, 3, -1, 3, -3}), ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = decodeTimelineAdaptive(lead + c.sign);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.substr(out.find_last_of(' ') + 1), c.expected) << out;
  }
}

TEST(AdaptiveDecoderTest, PrintsEverySignAsTheSamplingReceiverDoes) {
  // At 25 wpm, where the sampling receiver starts, each sign after a
  // lead-in that lets both settle.
  for (std::string_view sign :
       {"A", "B", "C", "D", "E",    "F",    "G",    "H",    "I",    "J",    "K",   "L", "M",
        "N", "O", "P", "Q", "R",    "S",    "T",    "U",    "V",    "W",    "X",   "Y", "Z",
        "0", "1", "2", "3", "4",    "5",    "6",    "7",    "8",    "9",    ".",   ",", "?",
        "/", "=", "-", "+", "<AR>", "<SK>", "<KN>", "<BK>", "<AS>", "<SN>", "<BT>"}) {
    SCOPED_TRACE(sign);
    const auto timeline = keyText("PARIS PARIS " + std::string(sign), style(25));
    // The sampling receiver may add the blank of the silence after the end.
    auto trimmed = [](std::string t) {
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return t;
    };
    EXPECT_EQ(trimmed(decodeTimelineAdaptive(timeline)), trimmed(decodeTimeline(timeline)));
  }
}

class Collect final : public AdaptiveListener {
 public:
  std::string text;
  void character(const ClassifiedSign& sign) override { text += sign.text.view(); }
  void wordGap() override { text += ' '; }
};

TEST(AdaptiveDecoderTest, HeldItReadsAtTheDotSetAndDoesNotFollow) {
  Collect sink;
  AdaptiveDecoder decoder(&sink);
  decoder.hold(true);
  decoder.setDotMs(30);  // 40 wpm, set by hand: read right from the first sign
  for (const KeyingInterval& i : keyText(text + " ", style(40))) decoder.interval(i.mark, i.milliseconds);
  EXPECT_EQ(sink.text, shown);
  EXPECT_DOUBLE_EQ(decoder.dotMs(), 30);
  // Held at 40 wpm it does not follow a sender at 12; let go, it does.
  for (const KeyingInterval& i : keyText("PARIS PARIS ", style(12))) decoder.interval(i.mark, i.milliseconds);
  EXPECT_DOUBLE_EQ(decoder.dotMs(), 30);
  decoder.hold(false);
  for (const KeyingInterval& i : keyText("PARIS PARIS ", style(12))) decoder.interval(i.mark, i.milliseconds);
  EXPECT_NEAR(decoder.dotMs(), 100, 10);
}

TEST(AdaptiveDecoderTest, AnyDurationsAtAllLeaveItReadingTheNextText) {
  // Noise of every length, zero, negative, infinite and not a number, fed
  // both ways; then a clean text must still come out.
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  std::vector<KeyingInterval> noise;
  for (int i = 0; i < 20000; ++i) noise.push_back({i % 2 == 0, std::exp(next() * 30 - 8)});
  for (double odd :
       {0.0, -1.0, 1e308, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    noise.push_back({true, odd});
  Collect sink;
  AdaptiveDecoder decoder(&sink);
  for (const KeyingInterval& i : noise) {
    decoder.interval(i.mark, i.milliseconds);
    if (!i.mark) decoder.silence(i.milliseconds);
    ASSERT_TRUE(std::isfinite(decoder.dotMs()) && decoder.dotMs() > 0);
  }
  decoder.interval(false, 10000);
  sink.text.clear();
  for (const KeyingInterval& i : keyText("VVV VVV " + text, style(20)))
    decoder.interval(i.mark, i.milliseconds);
  decoder.finish();
  ASSERT_GE(sink.text.size(), shown.size()) << sink.text;
  EXPECT_EQ(sink.text.substr(sink.text.size() - shown.size()), shown) << sink.text;
}

// What the decoder gives when fed as the station feeds it: the line's
// level at each tick, an edge at the tick it is first seen on, the space so
// far at every tick of it. `beforeEnd` is the text given before the end is
// told, `beforeLastMark` that before the last mark began.
struct LiveRead {
  std::string text;
  std::size_t beforeEnd = 0, beforeLastMark = 0;
};
LiveRead readLive(const std::vector<KeyingInterval>& timeline) {
  Collect sink;
  AdaptiveDecoder decoder(&sink);
  LiveRead read;
  double end = 0;
  std::size_t index = 0;
  bool level = false;
  int ticks = 0;
  for (std::uint64_t tick = 1;; ++tick) {
    const double t = tick * tickMilliseconds;
    while (index < timeline.size() && end + timeline[index].milliseconds <= t)
      end += timeline[index++].milliseconds;
    if (index >= timeline.size()) break;
    const bool mark = timeline[index].mark;
    if (mark != level) {
      decoder.interval(level, ticks * tickMilliseconds);
      if (mark) read.beforeLastMark = sink.text.size();
      level = mark;
      ticks = 0;
    }
    ++ticks;
    if (!mark) decoder.silence(ticks * tickMilliseconds);
  }
  read.beforeEnd = sink.text.size();
  decoder.finish();
  read.text = sink.text;
  return read;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(AdaptiveDecoderTest, EdgesAtTheTickReadAsTheWholeIntervalsDoAndCloseCharactersWhileTheSpaceLasts) {
  // Rounds of a text a second apart, as --replay plays a file: the pause
  // must not be taken for the word gap. Past the lead-in, where the
  // start-up reading of a few signs may differ by the tick's rounding.
  for (double wpm : {12.0, 25.0, 40.0}) {
    SCOPED_TRACE(wpm);
    const auto round = keyText(text, style(wpm, 0.05, 3));
    const std::vector<KeyingInterval> pause = {{false, 1000 + 7 * 1200 / wpm}};
    const auto timeline =
        keyText("VVV ", style(wpm)) + units(wpm, {-4}) + round + pause + round + pause + round;
    const std::string rounds = shown + " " + shown + " " + shown;
    EXPECT_TRUE(endsWith(decodeTimelineAdaptive(timeline), rounds)) << decodeTimelineAdaptive(timeline);
    const LiveRead live = readLive(timeline);
    EXPECT_TRUE(endsWith(live.text, rounds)) << live.text;
    // The last character came out while its letter gap lasted, before any
    // end was told.
    EXPECT_EQ(live.beforeEnd, live.text.size());
    EXPECT_GT(live.beforeEnd, live.beforeLastMark);
  }
  // The keyer's own timing (element gaps shorter than dots), three rounds.
  std::vector<KeyingInterval> encoded;
  std::string error;
  ASSERT_TRUE(readTimelineFile(SKEDOLA_TEST_DATA "/receiver/cq-cq-encoded.timeline", encoded, error))
      << error;
  const std::vector<KeyingInterval> pause = {{false, 1000}};
  const auto rounds = encoded + pause + encoded + pause + encoded;
  EXPECT_EQ(decodeTimelineAdaptive(rounds), "CQ CQ DE QZ9QZ K CQ CQ DE QZ9QZ K CQ CQ DE QZ9QZ K ");
  EXPECT_EQ(readLive(rounds).text, "CQ CQ DE QZ9QZ K CQ CQ DE QZ9QZ K CQ CQ DE QZ9QZ K ");
}

// A flip of the line of `ms` in the middle of every `every`th space
// (clicks) or mark (holes).
std::vector<KeyingInterval> flipEvery(const std::vector<KeyingInterval>& timeline, bool inMarks, int every,
                                      double ms) {
  std::vector<KeyingInterval> out;
  int seen = 0;
  for (const KeyingInterval& i : timeline) {
    if (i.mark == inMarks && i.milliseconds > 2 * ms && ++seen % every == 0) {
      const double half = (i.milliseconds - ms) / 2;
      out = out + std::vector<KeyingInterval>{{i.mark, half}, {!i.mark, ms}, {i.mark, half}};
    } else {
      out = out + std::vector<KeyingInterval>{i};
    }
  }
  return out;
}

TEST(AdaptiveDecoderTest, ClicksAndHolesAreJudgedAgainstTheDotAndTheFirstSignsAreReadAtTheSpeedTheyShow) {
  std::string paris = "VVV";
  for (int i = 0; i < 10; ++i) paris += " PARIS";
  const auto lead12 = keyText("VVV VVV", style(12)) + units(12, {-4});
  struct Case {
    const char* name;
    std::vector<KeyingInterval> timeline;
    std::string expected;  // the whole text
  };
  const Case cases[] = {
      // 16 ms is a sixth of a dot at 12 wpm, longer than a dot at 80.
      {"a click of 16 ms in every 4th space at 12 wpm", flipEvery(keyText(paris, style(12)), false, 4, 16),
       paris},
      {"a click of 0.3 dot in every 5th space at 12 wpm", flipEvery(keyText(paris, style(12)), false, 5, 30),
       paris},
      {"a hole of 0.3 dot in every 5th mark at 12 wpm",
       lead12 + flipEvery(keyText(paris, style(12)), true, 5, 30), "VVV VVV " + paris},
      {"a hole of 0.3 dot in every 7th mark at 30 wpm",
       keyText("VVV VVV", style(30)) + units(30, {-4}) + flipEvery(keyText(paris, style(30)), true, 7, 12),
       "VVV VVV " + paris},
      // From the start-up estimate (20 wpm) the first signs alone mislead.
      {"PARIS at 12 wpm", keyText("PARIS PARIS", style(12)), "PARIS PARIS"},
      {"VVV at 10 wpm", keyText("VVV VVV", style(10)), "VVV VVV"},
      {"the first word at 45 wpm", keyText("CQ TEST DE QX2RTA", style(45)), "CQ TEST DE QX2RTA"},
      {"the first word at 55 wpm", keyText("CQ TEST DE QX2RTA", style(55)), "CQ TEST DE QX2RTA"},
      {"one word only, at 8 wpm", keyText("TEST", style(8)), "TEST"},
      // Holes of a fifth of a dot in both dashes and the last dot of the
      // first character, before anything is known of the speed.
      {"holes in the first character at 12 wpm",
       withFlips(keyText("CQ CQ DE QX2RTA QX2RTA", style(12)),
                 {middleOf(keyText("CQ", style(12)), 0) - 100, middleOf(keyText("CQ", style(12)), 4) + 50,
                  middleOf(keyText("CQ", style(12)), 6) + 15},
                 22),
       "CQ CQ DE QX2RTA QX2RTA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeTimelineAdaptive(c.timeline), c.expected);
    // Live, what was held back comes out while the signal lasts.
    const LiveRead live = readLive(c.timeline + std::vector<KeyingInterval>{{false, 3000}});
    EXPECT_EQ(live.text, c.expected + " ");
    EXPECT_EQ(live.beforeEnd, live.text.size());
  }

  // Once the speed is known, one click of a quarter of a dot in a letter
  // gap moves the estimate not at all.
  AdaptiveDecoder decoder;
  for (const KeyingInterval& i : keyText("VVV PARIS PARIS ", style(12)))
    decoder.interval(i.mark, i.milliseconds);
  const double dot = decoder.dotMs();
  EXPECT_NEAR(dot, 100, 5);
  for (const KeyingInterval& i : flipEvery(keyText("PARIS ", style(12)), false, 2, 25))
    decoder.interval(i.mark, i.milliseconds);
  EXPECT_NEAR(decoder.dotMs(), dot, 3);
}

TEST(AdaptiveDecoderTest, AfterASlowDownTheFirstCharactersAreReadAgainAtTheNewSpeed) {
  // The first mark at the new speed is a dash far too long, and the gap
  // after it closes a character at the old speed: kept back, it is read
  // with the marks after it once they have shown the speed.
  struct Case {
    const char* name;
    double from, to;
    const char* after;
    const char* expected;
  };
  const Case cases[] = {
      {"25 -> 15 wpm", 25, 15, "= CQ TEST", " =  CQ TEST"},
      {"40 -> 12 wpm", 40, 12, "= RIG 100W", " =  RIG 100W"},
      {"30 -> 12 wpm", 30, 12, "TEST K", "TEST K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto timeline = keyText("CQ CQ TEST DE QX2RTA", style(c.from, 0.03)) + units(c.from, {-4}) +
                          keyText(c.after, style(c.to, 0.03, 2));
    EXPECT_EQ(decodeTimelineAdaptive(timeline), std::string("CQ CQ TEST DE QX2RTA ") + c.expected);
    const LiveRead live = readLive(timeline + std::vector<KeyingInterval>{{false, 3000}});
    EXPECT_EQ(live.text, std::string("CQ CQ TEST DE QX2RTA ") + c.expected + " ");
  }
}

TEST(AdaptiveDecoderTest, HeavyWeightReadsCharactersOfOneMarkLengthByTheSendersHand) {
  // A clean keyer at 30 wpm, dash 3.5 dots, every mark 0.34 dot longer and
  // every gap as much shorter: S, H and 5 have marks of one length only,
  // twice their gaps, which a fixed ratio reads as dashes.
  auto heavy = [](std::string_view text) {
    std::vector<KeyingInterval> out;
    const double dot = 40, weight = 0.34 * dot;
    for (const KeyedSymbol& symbol : parseKeyedText(text)) {
      if (symbol.pattern.empty()) {
        out.back().milliseconds += 4 * dot;
        continue;
      }
      for (std::size_t e = 0; e < symbol.pattern.size(); ++e) {
        out.push_back({true, (symbol.pattern[e] == '-' ? 3.5 * dot : dot) + weight});
        out.push_back({false, (e + 1 < symbol.pattern.size() ? dot : 3 * dot) - weight});
      }
    }
    return out;
  };
  // From start-up, where the first word has no character of both lengths.
  const auto timeline = heavy("TEST 5NN TEST HIS SHE 55");
  EXPECT_EQ(decodeTimelineAdaptive(timeline), "TEST 5NN TEST HIS SHE 55");
  EXPECT_EQ(readLive(timeline + std::vector<KeyingInterval>{{false, 3000}}).text,
            "TEST 5NN TEST HIS SHE 55 ");
  // After the first word, once its hand is learnt.
  EXPECT_TRUE(
      endsWith(decodeTimelineAdaptive(heavy("TEST NNN TEST 5NN TEST HIS SHE 55")), "5NN TEST HIS SHE 55"));
}

TEST(AdaptiveDecoderTest, AFirstWordOfDotsOnlyIsReadAsDotsWhereItsLetterGapsAreLong) {
  // Marks of one length with gaps as long fit dashes three times faster
  // too, whose letter gaps pass for word gaps: a first word of dots whose
  // letter gaps are a little long (the station's own keying, Farnsworth)
  // was read TTT TTTT T.
  std::vector<KeyingInterval> ownKeying;
  std::string error;
  ASSERT_TRUE(encodeText("SHE IS HERE TEST", EncodeSetup{}, ownKeying, error)) << error;
  ownKeying.pop_back();  // the word space after it, as the other timelines end
  KeyingStyle farnsworth = style(20);
  farnsworth.spacingUnit = 1.33;
  struct Case {
    const char* name;
    std::vector<KeyingInterval> timeline;
    std::string expected;
  };
  const Case cases[] = {
      {"the station's own keying at its start-up speed", ownKeying, "SHE IS HERE TEST"},
      {"Farnsworth spacing at 20 wpm", keyText("HIS TEST", farnsworth), "HIS TEST"},
      // A sound card's detector may open with a sliver of space.
      {"after a space of 8 ms, as a tone detector opens",
       std::vector<KeyingInterval>{{false, 8}} + keyText("HIS TEST", farnsworth), "HIS TEST"},
      {"Farnsworth spacing at 15 wpm, words of dots only",
       keyText("ES IS HI",
               [] {
                 KeyingStyle s = style(15);
                 s.spacingUnit = 1.33;
                 return s;
               }()),
       "ES IS HI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeTimelineAdaptive(c.timeline), c.expected);
    EXPECT_EQ(readLive(c.timeline + std::vector<KeyingInterval>{{false, 3000}}).text, c.expected + " ");
  }
}

TEST(AdaptiveDecoderTest, StreamsThroughTheIntervalDecoderAndStartsAfreshEachTime) {
  const auto timeline = keyText("VVV " + text, style(12));
  std::string pieces;
  int calls = 0;
  auto decoder = makeAdaptiveDecoder([&](std::string_view t) {
    pieces += t;
    ++calls;
  });
  std::size_t lastBeforeEnd = 0;
  for (const KeyingInterval& i : timeline) {
    decoder->take(i);
    lastBeforeEnd = pieces.size();
  }
  const int beforeFinish = calls;
  decoder->finish();
  EXPECT_EQ(pieces, decodeTimelineAdaptive(timeline));
  EXPECT_GT(beforeFinish, 20);  // given out as read, not at the end
  // The last character came with its letter gap, before the end was told.
  EXPECT_EQ(lastBeforeEnd, pieces.size());
  EXPECT_EQ(decodeTimelineAdaptive(timeline), pieces);
  // Nothing at all, silence alone, and absurd intervals.
  EXPECT_EQ(decodeTimelineAdaptive({}), "");
  EXPECT_EQ(decodeTimelineAdaptive({{false, 1000}}), "");
  EXPECT_EQ(decodeTimelineAdaptive({{true, 150}}), "T");
  EXPECT_EQ(decodeTimelineAdaptive({{true, 0}, {false, -5}, {true, 1e300}, {false, 1e300}, {true, 60}}),
            "T E");
}

}  // namespace
}  // namespace skedola

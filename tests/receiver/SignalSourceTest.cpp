// The receive-line sources of the simulated machine: keying timelines and
// the Morse sender behind the practice signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "app/Hooks.h"
#include "platform/sim/PracticeSignal.h"
#include "platform/sim/TimelineSignal.h"

namespace skedola {
namespace {

// Levels of `source` over ticks from..to-1 as '1' and '0'.
std::string levels(SignalSource& source, std::uint64_t from, std::uint64_t to) {
  std::string out;
  for (std::uint64_t t = from; t < to; ++t) out += source.modemStatus(t) & ctsBit ? '1' : '0';
  return out;
}

double totalMs(const std::vector<KeyingInterval>& intervals) {
  return std::accumulate(intervals.begin(), intervals.end(), 0.0,
                         [](double sum, const KeyingInterval& i) { return sum + i.milliseconds; });
}

// Marks and spaces that end between two ticks: 2.5, 2 and 1.2 ticks long.
std::vector<KeyingInterval> threeAndTwo() {
  return {{true, 2.5 * tickMilliseconds}, {false, 2.0 * tickMilliseconds}, {true, 1.2 * tickMilliseconds}};
}

TEST(TimelineSignalTest, PlaysFromItsOriginOnceOrOverAndOver) {
  TimelineSignal once(threeAndTwo(), false, 100);
  EXPECT_EQ(levels(once, 98, 110), "001110010000");
  TimelineSignal looping(threeAndTwo(), true, 100);
  EXPECT_EQ(levels(looping, 98, 112), "00111001111001");
  // A step back in time is played again, not taken from where it stood.
  EXPECT_EQ(levels(looping, 100, 105), "11100");
}

TEST(TimelineSignalTest, StartsAtTheFirstTickAskedForAndKeysOnlyItsLine) {
  TimelineSignal signal(threeAndTwo(), false, std::nullopt, 0x20);
  EXPECT_EQ(signal.modemStatus(500), 0x20);
  EXPECT_EQ(signal.modemStatus(503), 0);
  EXPECT_EQ(signal.modemStatus(499), 0);
}

TEST(TimelineSignalTest, ATimelineOfNoLengthStaysAtSpace) {
  for (auto intervals : {std::vector<KeyingInterval>{}, std::vector<KeyingInterval>{{true, 0}, {false, 0}}}) {
    TimelineSignal looping(intervals, true, 0);
    EXPECT_EQ(levels(looping, 0, 5), "00000");
  }
}

TEST(TimelineSignalTest, ReplayReadsTheFileAndLoops) {
  std::string error;
  auto replay = makeReplaySignal(SKEDOLA_TEST_DATA "/receiver/eight-dots.timeline", error);
  ASSERT_TRUE(replay) << error;
  // Eight dots of 60 ms take 960 ms with the gaps between them (262.2 ticks),
  // a dot covers 17 ticks, and a second of space (273.1 ticks) parts two
  // rounds so that the last sign does not run into the first.
  const std::string first = levels(*replay, 0, 263), gap = levels(*replay, 263, 536),
                    second = levels(*replay, 536, 799);
  EXPECT_EQ(first.substr(0, 18), std::string(17, '1') + "0");
  EXPECT_EQ(gap, std::string(gap.size(), '0'));
  EXPECT_EQ(second.substr(0, 16), std::string(16, '1'));
  EXPECT_NEAR(static_cast<double>(std::count(first.begin(), first.end(), '1')),
              static_cast<double>(std::count(second.begin(), second.end(), '1')), 1.0);

  EXPECT_FALSE(makeReplaySignal(SKEDOLA_TEST_DATA "/receiver/no-such.timeline", error));
  EXPECT_NE(error.find("no-such.timeline"), std::string::npos);
  EXPECT_FALSE(makeReplaySignal(SKEDOLA_TEST_DATA "/receiver/malformed.timeline", error));
  EXPECT_NE(error.find("malformed.timeline:3:"), std::string::npos) << error;
}

TEST(KeyTextTest, KeysByTheParisStandard) {
  KeyingStyle style;
  style.wpm = 20;  // one unit 60 ms
  const auto paris = keyText("paris", style);
  // PARIS is 50 units with its word gap; without it, and ending on the letter gap, 46.
  EXPECT_NEAR(totalMs(paris), 46 * 60.0, 1e-6);
  ASSERT_GE(paris.size(), 2u);
  EXPECT_TRUE(paris.front().mark);
  EXPECT_NEAR(paris.front().milliseconds, 60.0, 1e-9);
  EXPECT_FALSE(paris.back().mark);
  EXPECT_NEAR(paris.back().milliseconds, 180.0, 1e-9);

  struct Case {
    const char* text;
    std::vector<double> units;  // alternating mark and space, mark first
  };
  const Case cases[] = {
      {"<ar>", {1, 1, 3, 1, 1, 1, 3, 1, 1, 3}},
      {" e  e ", {1, 7, 1, 3}},  // blanks at the ends keep nothing, inner ones one word gap
      {"e#~e", {1, 3, 1, 3}},    // what cannot be keyed is left out
      {"e\ne", {1, 17, 1, 3}},   // a line end is a pause between overs
      {"#", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto intervals = keyText(c.text, style);
    ASSERT_EQ(intervals.size(), c.units.size());
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      EXPECT_EQ(intervals[i].mark, i % 2 == 0);
      EXPECT_NEAR(intervals[i].milliseconds, c.units[i] * 60.0, 1e-9);
    }
  }
}

TEST(KeyTextTest, JitterGlitchesAndSpeedChangesStayInTheirBounds) {
  KeyingStyle style;
  style.wpm = 20;
  style.jitter = 0.1;
  for (const KeyingInterval& i : keyText("EEEEEEEEEEEEEEEEEEEE", style)) {
    const double units = i.milliseconds / 60.0;
    EXPECT_TRUE(i.mark ? std::abs(units - 1) <= 0.1 + 1e-9 : std::abs(units - 3) <= 0.3 + 1e-9) << units;
  }

  style.jitter = 0;
  style.glitchChance = 1;  // a dash broken by half a unit of space, a letter gap by half a unit of mark
  const auto t = keyText("T", style);
  ASSERT_EQ(t.size(), 6u);
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].mark, i % 2 == 0);
  EXPECT_NEAR(t[1].milliseconds, 30.0, 1e-9);
  EXPECT_NEAR(t[4].milliseconds, 30.0, 1e-9);
  EXPECT_NEAR(t[0].milliseconds + t[1].milliseconds + t[2].milliseconds, 180.0, 1e-9);
  EXPECT_NEAR(t[3].milliseconds + t[4].milliseconds + t[5].milliseconds, 180.0, 1e-9);

  style.glitchChance = 0;
  style.speedChangeChance = 0.5;
  MorseKeying keying(parseKeyedText("PARIS PARIS PARIS"), style);
  std::set<int> speeds;
  for (int i = 0; i < 2000; ++i) {
    keying.next();
    EXPECT_GE(keying.wpm(), 12);
    EXPECT_LE(keying.wpm(), 35);
    speeds.insert(static_cast<int>(keying.wpm()));
  }
  EXPECT_GT(speeds.size(), 5u);
}

TEST(PracticeSignalTest, IsTheSameForOneSeedAndDiffersForAnother) {
  PracticeSignal a(PracticeSettings{}), b(PracticeSettings{});
  PracticeSettings other;
  other.seed = 74;
  PracticeSignal c(other);
  const std::string la = levels(a, 0, 60000);
  EXPECT_EQ(la, levels(b, 0, 60000));
  EXPECT_NE(la, levels(c, 0, 60000));
  EXPECT_NE(la.find('1'), std::string::npos);
}

TEST(PracticeSignalTest, SendsAContactOfTheUsualKindWithMadeUpCalls) {
  const std::string script = PracticeSignal(PracticeSettings{}).script();
  for (const char* part :
       {"CQ CQ CQ DE ", " K\n", "UR RST ", "NAME ", "QTH ", "73 ", "<AR>", "<KN>", "<SK>", "<BK>"})
    EXPECT_NE(script.find(part), std::string::npos) << part;
  // Every call is in the Q block, which no country gives to amateurs.
  for (std::size_t at = script.find(" DE "); at != std::string::npos; at = script.find(" DE ", at + 1))
    EXPECT_EQ(script[at + 4], 'Q');
}

TEST(PracticeSignalTest, AGivenTextAtAFixedSpeedRepeats) {
  PracticeSettings settings;
  settings.text = "e";
  settings.wpm = 20;
  PracticeSignal signal(settings);
  const std::string l = levels(signal, 0, 20000);
  // A mark is one dot of 60 ms (16.4 ticks) give or take the jitter, or
  // now and then a glitch of half that in a gap.
  std::size_t dots = 0, glitches = 0;
  for (std::size_t at = l.find('1'); at != std::string::npos; at = l.find('1', at)) {
    const std::size_t end = std::min(l.find('0', at), l.size());
    const double ticks = static_cast<double>(end - at);
    if (std::abs(ticks - 60.0 / tickMilliseconds) <= 2.0) {
      ++dots;
    } else if (std::abs(ticks - 30.0 / tickMilliseconds) <= 1.0) {
      ++glitches;
    } else {
      ADD_FAILURE() << "a mark of " << ticks << " ticks";
    }
    at = end;
  }
  EXPECT_GT(dots, 50u);
  EXPECT_LT(glitches * 20, dots);

  settings.text = "#%&";  // nothing that can be keyed
  PracticeSignal silent(settings);
  EXPECT_EQ(levels(silent, 0, 2000), std::string(2000, '0'));
}

}  // namespace
}  // namespace skedola

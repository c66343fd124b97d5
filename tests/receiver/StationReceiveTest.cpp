// The receiver inside the whole station: the real start-up, tick and
// receive-mode keys on the simulated machine, a keyed signal on COM3/CTS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "app/Hooks.h"
#include "core/Lines.h"
#include "core/StationState.h"
#include "files/Settings.h"
#include "platform/sim/BandAudio.h"
#include "platform/sim/PracticeSignal.h"
#include "platform/sim/SimSoundInput.h"
#include "platform/sim/TimelineSignal.h"
#include "receiver/Sampler.h"
#include "receiver/ToneSource.h"
#include "support/Screen.h"
#include "support/StationRun.h"

namespace skedola {
namespace {

using test::rowText;
using test::StationRun;
namespace key = test::key;

std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The TEXT window as one string, row after row.
std::string textWindow() {
  std::string out;
  for (int row = 10; row <= 17; ++row) out += rowText(row, 4, 45);
  return trimRight(out);
}

// The CORRECTED trace up to its cursor, oldest cell first (the window
// scrolls, so this is at most a row and a part).
std::string correctedTrace() {
  const std::string both = rowText(6, 4, 76) + rowText(7, 4, 76);
  const TextCursor c = station().correctedCursor;
  return both.substr(0, static_cast<std::size_t>((c.y - 1) * 73 + (c.x - 1)));
}

// The trace of keyed patterns: every element a mark cell or three, one blank
// between elements, four blanks and the separator after each sign.
std::string traceOf(std::initializer_list<std::string_view> patterns) {
  std::string out;
  for (std::string_view pattern : patterns) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (i > 0) out += ' ';
      out += pattern[i] == '-' ? "\xFE\xFE\xFE" : "\xFE";
    }
    out += "    /   ";
  }
  return out;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::uint64_t ticksOf(const std::vector<KeyingInterval>& timeline) {
  double ms = 0;
  for (const KeyingInterval& interval : timeline) ms += interval.milliseconds;
  return static_cast<std::uint64_t>(std::ceil(ms / tickMilliseconds));
}

// Texts as the sampler hands them over, with the tick they came on.
struct Heard {
  std::uint64_t tick;
  std::string text;
};
SimMachine* listening = nullptr;
std::vector<Heard> heard;
void listen(std::string_view text) { heard.push_back({listening ? listening->now() : 0, std::string(text)}); }

// A fresh station with the help dismissed at once and its sampler heard.
struct ReceivingStation {
  ReceivingStation() {
    heard.clear();
    listening = &run.sim;
    setReceivedTextHook(&listen);
    run.press(0, {key::Space});
  }
  ~ReceivingStation() {
    setReceivedTextHook(nullptr);
    listening = nullptr;
  }
  void onCts(std::shared_ptr<SignalSource> source) { run.sim.serial.port(3).source = std::move(source); }
  void play(std::vector<KeyingInterval> timeline, bool loop = false) {
    onCts(std::make_shared<TimelineSignal>(std::move(timeline), loop));
  }
  static std::string heardBetween(std::uint64_t from, std::uint64_t to) {
    std::string out;
    for (const Heard& h : heard)
      if (h.tick >= from && h.tick < to) out += h.text;
    return out;
  }

  StationRun run;
};

TEST(StationReceiveTest, FollowsTheSenderAndDecodesAtSeveralSpeeds) {
  for (double wpm : {12.0, 20.0, 30.0, 40.0}) {
    SCOPED_TRACE(wpm);
    ReceivingStation rx;
    KeyingStyle style;
    style.wpm = wpm;
    // A lead-in to follow the speed from the start-up 70.
    const auto timeline = keyText("VVV VVV VVV PARIS 73", style);
    rx.play(timeline);
    rx.run.run(ticksOf(timeline) + 400);

    EXPECT_TRUE(endsWith(textWindow(), "VVV PARIS 73")) << textWindow();
    // The trace shows the end of what came: a row and what is written of the next.
    const std::string shown = correctedTrace();
    const std::string expected =
        traceOf({"...-", "...-", "...-", ".--.", ".-", ".-.", "..", "...", "--...", "...--"});
    ASSERT_GE(shown.size(), 73u);
    ASSERT_LE(shown.size(), expected.size());
    EXPECT_EQ(shown, expected.substr(expected.size() - shown.size()));
    // Near a dash of 3600 / wpm ms at four samples. A word of dots alone
    // (the IS of PARIS) looks like dots and dashes and moves it a little.
    const double period = 3600.0 / wpm / 4.0 / tickMilliseconds;
    EXPECT_NEAR(station().samplePeriod, period, period * 0.4);
  }
}

TEST(StationReceiveTest, ShowsSignsProsignsAndWordBlanksInTheTextWindow) {
  ReceivingStation rx;
  KeyingStyle style;
  style.wpm = 22;
  style.jitter = 0.05;
  style.seed = 9;
  const auto timeline = keyText("CQ DE QX2RTA = UR 599 <AR> 73 <SK>", style);
  rx.play(timeline);
  rx.run.run(ticksOf(timeline) + 400);
  EXPECT_EQ(textWindow(), "CQ DE QX2RTA  =  UR 599  AR 73  SK");
  EXPECT_EQ(test::attrAt(4, 10), 11);
}

TEST(StationReceiveTest, MovingTheReceiveLineAwayStopsTheDecodingUntilItComesBack) {
  ReceivingStation rx;
  KeyingStyle style;
  style.wpm = 25;
  auto word = keyText("PARIS", style);
  word.back().milliseconds += 4 * 1200.0 / style.wpm;  // the word gap before it comes again
  rx.play(word, true);
  rx.run.press(8000, {key::alt(6)});   // DSR: never keyed
  rx.run.press(16000, {key::alt(5)});  // back to CTS
  rx.run.run(24000);

  EXPECT_NE(rx.heardBetween(0, 8000).find("PARIS PARIS"), std::string::npos);
  // What was open closes and one word blank follows; then nothing.
  EXPECT_EQ(trimRight(rx.heardBetween(8300, 16000)), "");
  EXPECT_EQ(rowText(24, 41, 44), "CTS ");
  EXPECT_NE(rx.heardBetween(16000, 24000).find("PARIS PARIS"), std::string::npos);
}

TEST(StationReceiveTest, SpeedKeysWorkFromTheKeyboard) {
  ReceivingStation rx;
  struct Step {
    std::uint64_t tick;
    test::Key press;
    const char* speedField;  // screen columns 9..12
    const char* synchro;     // screen columns 24..29
    int period;
  };
  const Step steps[] = {
      {100, key::F(9), " 70 ", "MANUAL", 10},    {200, key::Up, " 77\x18", "MANUAL", 9},
      {300, key::Down, " 70\x19", "MANUAL", 10}, {400, key::Down, " 63\x19", "MANUAL", 11},
      {500, key::Home, " ...", "MANUAL", 10},    {600, key::CtrlF9, " ...", "AUTO S", 10},
      {700, key::F(9), " ...", "AUTO  ", 10},    {800, key::Up, " ...", "AUTO  ", 10},
      {900, key::CtrlF9, " ...", "AUTO F", 10},
  };
  std::map<std::uint64_t, std::pair<std::string, std::string>> seen;
  std::map<std::uint64_t, int> periods;
  for (const Step& step : steps) rx.run.press(step.tick, {step.press});
  rx.run.sim.timer.afterTick = [&](std::uint64_t tick) {
    if (tick % 100 == 50) {
      seen[tick - 50] = {rowText(24, 9, 12), rowText(24, 24, 29)};
      periods[tick - 50] = station().samplePeriod;
    }
  };
  rx.run.run(1000);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.tick);
    EXPECT_EQ(seen[step.tick].first, step.speedField);
    EXPECT_EQ(seen[step.tick].second, step.synchro);
    EXPECT_EQ(periods[step.tick], step.period);
  }
}

TEST(StationReceiveTest, TheDemoSignalIsAContactTheStationReads) {
  ReceivingStation rx;
  Options options;
  auto practice = std::make_shared<PracticeSignal>(PracticeSettings{});
  const std::string script = practice->script();
  rx.onCts(makePracticeSignal(options));
  rx.run.run(30000);  // about 110 s
  // The first over, once the speed has been found.
  const std::string firstCall = script.substr(12, script.find(' ', 12) - 12);
  const std::string text = rx.heardBetween(0, 30000);
  EXPECT_NE(text.find(firstCall + " " + firstCall + " K"), std::string::npos) << text;
  EXPECT_NE(text.find(" DE "), std::string::npos) << text;
}

TEST(StationReceiveTest, TheDemoSendsAGivenTextAtAGivenSpeed) {
  ReceivingStation rx;
  Options options;
  options.demoText = "test 123";
  options.demoWpm = 30;
  rx.onCts(makePracticeSignal(options));
  rx.run.run(20000);
  EXPECT_NE(rx.heardBetween(0, 20000).find("TEST 123 TEST 123 TEST 123"), std::string::npos);
  const double period = 3600.0 / 30 / 4.0 / tickMilliseconds;
  EXPECT_NEAR(station().samplePeriod, period, period * 0.2);
}

}  // namespace
}  // namespace skedola

namespace skedola {
namespace {

constexpr test::Key altD = key::scan(32);

TEST(AdaptiveStationTest, ReadsTheLineByItsDurationsAndShowsWhatItRead) {
  for (auto [wpm, units] : {std::pair{12.0, "station"}, {40.0, "station"}, {30.0, "wpm"}}) {
    SCOPED_TRACE(wpm);
    ReceivingStation rx;
    overrideSetting("decoder", "adaptive");  // as --decoder adaptive asks
    overrideSetting("units", units);
    KeyingStyle style;
    style.wpm = wpm;
    style.jitter = 0.10;
    style.jitterShape = JitterShape::Normal;
    style.seed = 5;
    const auto timeline = keyText("VVV VVV PARIS 73 <AR>", style);
    rx.play(timeline);
    rx.run.run(ticksOf(timeline) + 400);

    EXPECT_TRUE(endsWith(textWindow(), "VVV PARIS 73  AR")) << textWindow();
    const std::string shown = correctedTrace();
    const std::string expected = traceOf({"...", "--...", "...--", ".-.-."});
    ASSERT_GE(shown.size(), expected.size()) << shown << "|" << textWindow() << "|" << rowText(24);
    EXPECT_EQ(shown.substr(shown.size() - expected.size()), expected);
    EXPECT_EQ(rowText(24, 24, 29), "ADAPT ");
    // The speed on the scale of the sampling receiver: the period whose
    // dash of four samples is the sender's.
    const double period = 3600.0 / wpm / 4.0 / tickMilliseconds;
    EXPECT_NEAR(station().samplePeriod, period, period * 0.15 + 0.5);
    if (std::string(units) == "wpm") {
      EXPECT_NEAR(std::stoi(rowText(24, 9, 11)), wpm, 2);  // its own estimate, not the period's
    } else {
      EXPECT_EQ(std::stoi(rowText(24, 9, 11)), 700 / station().samplePeriod);
    }
    // The INPUT trace shows the line at that period: marks of the last
    // dash of <AR>'s final dot and dash are there.
    EXPECT_NE((rowText(2, 4, 76) + rowText(3, 4, 76)).find("\xFE\xFE\xFE"), std::string::npos);
  }
}

TEST(AdaptiveStationTest, AltDSwitchesDecodersAndEachKeepsItsTrackingKeys) {
  ReceivingStation rx;
  KeyingStyle style;
  style.wpm = 30;
  // A dash of 120 ms: the sampling receiver at its start-up period 10
  // reads it too.
  const auto timeline = keyText("PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS", style);
  rx.play(timeline, true);
  struct Step {
    std::uint64_t tick;
    test::Key press;
    const char* synchro;  // screen columns 24..29 after the key
  };
  // A word takes 550 ticks.
  const Step steps[] = {
      {3000, altD, "ADAPT "},       {3500, key::F(9), "MANUAL"}, {3600, key::CtrlF9, "MANUAL"},
      {3700, key::Up, "MANUAL"},    {3800, key::Down, "MANUAL"}, {4000, key::F(9), "ADAPT "},
      {9000, key::Home, "ADAPT "},  {15000, altD, "AUTO F"},     {15500, key::F(9), "MANUAL"},
      {15600, key::F(9), "AUTO  "}, {21000, altD, "ADAPT "},
  };
  for (const Step& step : steps) rx.run.press(step.tick, {step.press});
  std::map<std::uint64_t, std::string> synchro, speed;
  std::map<std::uint64_t, bool> autoSync, fastSync;
  rx.run.sim.timer.afterTick = [&](std::uint64_t tick) {
    if (tick % 100 == 2) {
      synchro[tick - 2] = rowText(24, 24, 29);
      speed[tick - 2] = rowText(24, 9, 12);
      autoSync[tick - 2] = station().autoSync;
      fastSync[tick - 2] = station().fastSync;
    }
  };
  rx.run.run(27000);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.tick);
    EXPECT_EQ(synchro[step.tick], step.synchro);
  }
  // F9 held the adaptive decoder's speed and Up and Down moved it by a
  // sample period each; the sampling receiver's tracking stayed as it was.
  EXPECT_EQ(speed[3700].back(), '\x18') << speed[3700];
  EXPECT_EQ(speed[3800].back(), '\x19') << speed[3800];
  EXPECT_GT(std::stoi(speed[3700]), std::stoi(speed[3800]));
  EXPECT_TRUE(autoSync[4000]);
  EXPECT_TRUE(fastSync[4000]);
  EXPECT_EQ(speed[9000], " ...");
  // Each decoder read the signal while it was chosen: after the switch,
  // the restart and the switch back, the words come out whole.
  for (auto [from, to] : {std::pair{4000, 9000}, {10000, 15000}, {16000, 21000}, {22000, 27000}}) {
    SCOPED_TRACE(from);
    EXPECT_NE(ReceivingStation::heardBetween(from, to).find("PARIS PARIS PARIS"), std::string::npos)
        << ReceivingStation::heardBetween(from, to);
  }
}

}  // namespace
}  // namespace skedola

namespace skedola {
namespace {

// The adaptive decoder on a sound card reads the detector's own edges, not
// the line at each tick: the first character of a tone that opens the
// squelch is there too (the detector listens to the last second again), and
// a weak signal reads as well as from a file.
TEST(AdaptiveStationTest, OnASoundCardItReadsTheDetectorsOwnEdges) {
  struct Case {
    double wpm, snrDb;
  };
  for (const Case c : {Case{20, 10}, Case{30, 10}, Case{25, -2}}) {
    SCOPED_TRACE(std::to_string(c.wpm) + " wpm, " + std::to_string(c.snrDb) + " dB");
    StationRun run;
    overrideSetting("decoder", "adaptive");
    constexpr double rate = 8000;
    KeyingStyle style;
    style.wpm = c.wpm;
    BandConditions band;
    band.sampleRate = rate;
    band.noise = true;
    band.snrDb = c.snrDb;
    band.leadSeconds = 3;  // noise alone first: the squelch opens on the text
    band.tailSeconds = 3;
    const std::string text = "QX2RTA DE QZ9QZ PSE K";
    const std::vector<float> audio = bandAudio(keyText(text, style), band);
    SimSoundInput card(run.sim.timer, audio, rate);
    ToneSource tone(card, 0);
    useReceiveSource(&tone);
    struct Unplug {
      ~Unplug() { useReceiveSource(nullptr); }
    } unplug;
    run.press(0, {key::Esc});
    run.run(static_cast<std::uint64_t>(static_cast<double>(audio.size()) / rate * 1000 / tickMilliseconds) +
            50);
    EXPECT_NE(textWindow().find(text), std::string::npos) << textWindow();
  }
}

}  // namespace
}  // namespace skedola

// What the settings show: both speed figures in either units, the
// operator's call in the banner and the farewell, and the notice of a side
// tone that cannot sound.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/StationState.h"
#include "files/Settings.h"
#include "platform/Pc.h"
#include "receiver/SpeedTracker.h"
#include "screen/MainScreen.h"
#include "station/Station.h"
#include "support/Screen.h"
#include "support/StationRun.h"
#include "transmitter/Keyer.h"

namespace skedola {
namespace {

using test::attrAt;
using test::rowText;
using test::StationRun;
namespace key = test::key;

// Drives the station by hand: start() brings it up with the given settings and returns, so a test
// can set fields and call screen routines directly. start() may be called repeatedly in one test,
// since it releases the machine of the earlier run first.
class StartedWith : public ::testing::Test {
 protected:
  void start(const std::vector<std::pair<std::string, std::string>>& given) {
    if (run_) releaseMachine();
    run_ = std::make_unique<StationRun>();
    // Overrides go in after the new StationRun exists and before startUp(), so that start-up
    // already sees them. The Esc at tick 0 is queued beforehand for the same reason.
    for (const auto& [name, value] : given) overrideSetting(name, value);
    run_->press(0, {key::Esc});
    startUp();
  }
  // The machine is released while run_ still exists, as the fixture's members are destroyed only
  // after TearDown(). A test that never called start() has a null run_ and nothing to release.
  void TearDown() override {
    if (run_) releaseMachine();
  }
  std::unique_ptr<StationRun> run_;
};

TEST_F(StartedWith, BothSpeedFiguresInStationNumbersAndInWordsPerMinute) {
  // Receive: a sample is three quarters of a dot; transmit: the dot keyed.
  struct Receive {
    int samplePeriod;
    const char *station, *wpm;
  };
  // The station figures follow 700 / samplePeriod with the fraction dropped: 700 / 11 = 63.6 shows
  // as 63, and 700 / 47 = 14.9 as 14.
  const Receive receive[] = {
      {4, "175", " 61"},  {5, "140", " 49"},  {10, " 70", " 25"},
      {11, " 63", " 22"}, {35, " 20", "  7"}, {47, " 14", "  5"},
  };
  struct Transmit {
    int txSpeed;
    const char *station, *wpm;
  };
  const Transmit transmit[] = {
      {20, " 20", "  8"}, {24, " 24", " 10"},  {50, " 50", " 22"},  {54, " 54", " 25"},  {70, " 70", " 30"},
      {96, " 96", " 41"}, {100, "100", " 47"}, {120, "120", " 55"}, {140, "140", " 66"},
  };
  for (const char* units : {"station", "wpm"}) {
    SCOPED_TRACE(units);
    const bool wpm = std::string(units) == "wpm";
    start({{"units", units}});
    // The start-up counts (a dot of 14 ticks) at speed 70.
    EXPECT_EQ(rowText(24, 3, 12), wpm ? "SPEED: 25 " : "SPEED: 70 ");
    // The start-up dot of 14 ticks gives 23 words per minute. The table above expects 30 for the
    // same speed 70, because there computeElementTicks() has worked out the dot anew.
    EXPECT_EQ(rowText(24, 63, 74), wpm ? "TX:  23/COM2" : "TX:  70/COM2");
    for (const Receive& r : receive) {
      SCOPED_TRACE(r.samplePeriod);
      station().samplePeriod = static_cast<std::int16_t>(r.samplePeriod);
      showSpeedFigures();
      EXPECT_EQ(rowText(24, 9, 11), wpm ? r.wpm : r.station);
    }
    for (const Transmit& t : transmit) {
      SCOPED_TRACE(t.txSpeed);
      station().txSpeed = static_cast<std::int16_t>(t.txSpeed);
      // The words per minute come from the dot length, not from txSpeed itself, so the counts must
      // be recomputed before the figures are drawn.
      computeElementTicks();
      showSpeedFigures();
      EXPECT_EQ(rowText(24, 67, 69), wpm ? t.wpm : t.station);
    }
  }
}

TEST_F(StartedWith, TheTrackerAndTheTransmitKeysWriteTheFigureInTheUnitsInForce) {
  start({{"units", "wpm"}});
  // The calls below write the figure themselves; showSpeedFigures() is not called here. The fourth
  // column read holds the arrow, 0x18 after speeding up and 0x19 after slowing down.
  setWindow(4, 24, 78, 24);
  station().samplePeriod = 11;
  fasterSampling(1);  // to 10
  EXPECT_EQ(rowText(24, 9, 12), " 25\x18");
  slowerSampling(5);  // to 15
  EXPECT_EQ(rowText(24, 9, 12), " 16\x19");
  // A non-zero estimate takes precedence over the sample period: the step to 16 would give about
  // 15, yet 31 is shown.
  station().receiveWpmEstimate = 31;  // a decoder that follows the speed itself
  slowerSampling(1);
  EXPECT_EQ(rowText(24, 9, 12), " 31\x19");
  restartSync();
  EXPECT_EQ(rowText(24, 9, 12), " ...") << "Home's marker as ever";

  // Up in transmit mode from the start-up counts: 72 keys a dot of 10 ticks.
  releaseMachine();
  run_ = std::make_unique<StationRun>();
  overrideSetting("units", "wpm");
  run_->press(0, {key::Esc});
  run_->press(10, {key::F(10)});
  run_->press(20, {key::Up});
  std::string after;
  // The row is read during the run, ten ticks after Up was pressed and ten before run(40) ends.
  run_->sim.timer.afterTick = [&](std::uint64_t t) {
    if (t == 30) after = rowText(24, 63, 74);
  };
  run_->run(40);
  EXPECT_EQ(after, "TX:  33/COM2");
}

// A call of n characters takes 2n + 5 columns with its stars, centred in 28. That width is odd, so
// the spare blank goes to the left: K1A takes 11, leaving 17, of which 9 come first. The blanks on
// the right are not part of the result.
TEST(BannerLine, TheCallSpacedOutAndCentredAsTheStationsOwn) {
  EXPECT_EQ(bannerLine("QZ9QZ"), infoLines[1]);
  EXPECT_EQ(bannerLine("K1A"), "         ** K 1 A **");
  EXPECT_EQ(bannerLine("RI1ANT"), "      ** R I 1 A N T **");
  EXPECT_EQ(bannerLine("VK2/DL1ABC"), "  ** V K 2 / D L 1 A B C **");
}

TEST(OperatorsCall, InTheBannerAndTheFarewellFromTheFileOrTheCommandLine) {
  struct Case {
    std::string file;   // SKEDOLA.CFG, or none
    std::string given;  // --mycall, or none
    std::string banner, farewell;
  };
  // The third case sets both sources and expects the command line to win. Calls given in small
  // letters are shown in capitals.
  const Case cases[] = {
      {"", "", "       ** Q Z 9 Q Z **      ", "73 de Vek - QZ9QZ!"},
      {"mycall ri1ant\r\n", "", "      ** R I 1 A N T **     ", "73 de Vek - RI1ANT!"},
      {"mycall ri1ant\r\n", "vk2/dl1abc", "  ** V K 2 / D L 1 A B C ** ", "73 de Vek - VK2/DL1ABC!"},
      {"", "k1a", "         ** K 1 A **        ", "73 de Vek - K1A!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + c.given);
    StationRun run;
    if (!c.file.empty()) run.sim.files.put("SKEDOLA.CFG", c.file);
    if (!c.given.empty()) overrideSetting("mycall", c.given);
    run.press(0, {key::Esc});
    run.press(10, {key::Esc});
    run.press(20, {key::plain('Y')});
    std::string banner;
    int rightEdge = 0;
    run.sim.timer.afterTick = [&](std::uint64_t t) {
      // Tick 5 falls before the second Esc at tick 10, so the banner is read before the keys that
      // end the run.
      if (t != 5) return;
      banner = rowText(11, 51, 78);
      rightEdge = test::charAt(79, 11);
    };
    ASSERT_TRUE(run.run());
    EXPECT_EQ(banner, c.banner);
    EXPECT_EQ(rightEdge, 179) << "the frame of the box stays whole";
    // One column more than the text is compared, so leftovers directly behind the farewell would
    // fail the test.
    EXPECT_EQ(rowText(1, 1, static_cast<int>(c.farewell.size()) + 1), c.farewell + " ");
  }
}

// Without an option the start-up screen is the station's own: a missing
// sound device shows as "S" in the status line's free end once the help
// has gone; the box over the help comes only when an option asked for the
// tone.
TEST(SideToneNotice, AMissingSoundDeviceIsMarkedAndToldInABoxOnlyWhenAnOptionAskedForTheTone) {
  struct Case {
    std::string setting, value;  // given on the command line, or none
    bool told, marked;
  };
  const Case cases[] = {{"", "", false, true},
                        {"sidetone", "off", false, false},
                        {"sidetone-volume", "0", false, false},
                        {"sidetone", "800", true, true},
                        {"sidetone-volume", "40", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + " " + c.value);
    StationRun run;
    run.sim.speaker.fault = "no sound device was found";
    if (!c.setting.empty()) overrideSetting(c.setting, c.value);
    run.press(100, {key::Space});  // closes the help, and the notice with it
    std::string box, help, endUnderHelp, end;
    run.sim.timer.afterTick = [&](std::uint64_t t) {
      if (t == 50) {
        box = rowText(13);
        help = rowText(1, 31, 77);
        endUnderHelp = rowText(24, 75, 79);
      }
      if (t == 150) end = rowText(24, 75, 79);
    };
    // Afterwards the station runs: nothing else waits for a key.
    run.press(200, {key::Esc});
    run.press(210, {key::plain('Y')});
    ASSERT_TRUE(run.run());
    EXPECT_NE(help.find("*** HELP ***"), std::string::npos) << help;
    EXPECT_EQ(box.find("No side tone: no sound device was found") != std::string::npos, c.told) << box;
    EXPECT_EQ(run.sim.speaker.starts, c.marked ? 1 : 0) << "without a tone the sound device is left alone";
    EXPECT_EQ(endUnderHelp.substr(3), " " + std::string(1, static_cast<char>(179)))
        << "nothing beside the help that the station's own start-up has not";
    EXPECT_EQ(end, std::string(c.marked ? "   S" : "    ") + static_cast<char>(179));
  }
}

}  // namespace
}  // namespace skedola

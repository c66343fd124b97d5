/*
 * Checks how the sample period follows the recorded marks or the operator's keys, and what the
 * status row shows for it. The tests write the history and period straight into the station
 * record, call one tracker function and read back the record and the screen. The speed shown is
 * 700 divided by the period, rounded down, so a longer period means a lower figure. Table rows
 * start from a new SetUp, except in the synchro test, where each key builds on the one before.
 */
#include <gtest/gtest.h>

#include <string>

#include "ReceiverRig.h"
#include "platform/Pc.h"
#include "receiver/SpeedTracker.h"
#include "support/Screen.h"

namespace skedola {
namespace {

using test::attrAt;
using test::rowText;

class SpeedTrackerTest : public test::ReceiverRig {
 protected:
  // The history as the sampler leaves it when full: 19 samples.
  static void history(std::string_view levels) {
    ASSERT_LE(levels.size(), 19u);
    resetSyncHistory();
    for (std::size_t i = 0; i < levels.size(); ++i) station().syncHistory[i + 1] = levels[i] == '1';
    // The index says full whatever the length of levels; positions not written stay at space from
    // the reset, so a short history ends in a long pause.
    station().syncHistoryIndex = 20;
  }
  static std::string marks(int n) { return std::string(static_cast<std::size_t>(n), '1'); }
  // What receiveCommands does before it hands a key on.
  static void statusWindow() {
    // The window starts at screen column 4, so the speed field at screen column 9 is column 6 to
    // code that writes inside it.
    setWindow(4, 24, 78, 24);
    setTextColor(15);
  }
  static std::string speedField() { return rowText(24, 9, 12); }
};

TEST_F(SpeedTrackerTest, KeepsTheLongestMarkAtFourSamples) {
  struct Case {
    std::string history;
    bool fast;
    int period;
    int expected;
    const char* field;  // screen columns 9..12; blank when nothing is shown
    int colour;
  };
  // AUTO F adds the longest mark less four to the period, AUTO S moves it by one towards the same
  // goal. A longest mark of 9 at period 10 gives 10 + 5 = 15, shown as 700 / 15 = 46, but 11 in
  // AUTO S. A longest mark of 2 gives 8 or 9. Exactly four leaves the period alone and shows an
  // exclamation mark. No judgement is made unless the longest mark is at least twice the shortest.
  const Case cases[] = {
      {"1011111010", true, 10, 11, " 63\x19", 7},
      {"1011111010", false, 10, 11, " 63\x19", 7},
      {"10" + marks(9) + "0", true, 10, 15, " 46\x19", 7},
      {"10" + marks(9) + "0", false, 10, 11, " 63\x19", 7},
      {"1011010", true, 10, 8, " 87\x18", 7},
      {"1011010", false, 10, 9, " 77\x18", 7},
      {"1011110", true, 10, 10, " 70!", 15},
      {"1101110110", true, 10, 10, "    ", 7},  // 3 div 2 is 1: no judgement
      {"0011110000", true, 10, 10, "    ", 7},  // one mark only
      {"1110111011100", true, 10, 10, "    ", 7},
      {"", true, 10, 10, "    ", 7},
      // The guards look before the step: AUTO F may pass 35 and 5 once.
      {"10" + marks(10), true, 35, 35, "    ", 7},
      {"10" + marks(17), true, 34, 47, " 14\x19", 7},
      {"1011010", true, 6, 4, "175\x18", 7},
      {"1011010", true, 5, 5, "    ", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history + (c.fast ? " AUTO F " : " AUTO S ") + std::to_string(c.period));
    SetUp();
    station().fastSync = c.fast;
    station().samplePeriod = static_cast<std::int16_t>(c.period);
    history(c.history);
    trackSpeed();
    EXPECT_EQ(station().samplePeriod, c.expected);
    EXPECT_EQ(speedField(), c.field);
    // Column 12 holds the arrow or exclamation mark; where nothing is shown, 7 is the colour the
    // cell already had.
    EXPECT_EQ(attrAt(12, 24), c.colour);
    EXPECT_EQ(station().mode, OperatingMode::Receive);
    // Started afresh in every case.
    EXPECT_EQ(station().syncHistoryIndex, 1);
    for (int i = 1; i <= 32; ++i) EXPECT_EQ(station().syncHistory[i], 0) << i;
  }
}

TEST_F(SpeedTrackerTest, UpAndDownMoveTheSpeedInManualOnly) {
  struct Case {
    bool autoSync;
    void (*key)();
    int period;
    int expected;
    const char* field;
  };
  // A key at the limit, 5 or 35, changes nothing and writes nothing. Steps of one from inside the
  // range therefore cannot leave it, unlike those of AUTO F.
  const Case cases[] = {
      {false, manualSpeedUp, 6, 5, "140\x18"},     {false, manualSpeedUp, 5, 5, "    "},
      {false, manualSpeedDown, 34, 35, " 20\x19"}, {false, manualSpeedDown, 35, 35, "    "},
      {true, manualSpeedUp, 10, 10, "    "},       {true, manualSpeedDown, 10, 10, "    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.period) + (c.autoSync ? " AUTO" : " MANUAL"));
    SetUp();
    station().autoSync = c.autoSync;
    station().samplePeriod = static_cast<std::int16_t>(c.period);
    statusWindow();
    c.key();
    EXPECT_EQ(station().samplePeriod, c.expected);
    EXPECT_EQ(speedField(), c.field);
    if (c.expected != c.period) {
      EXPECT_EQ(attrAt(12, 24), 15);
    }
  }
}

TEST_F(SpeedTrackerTest, HomeRestartsAtTenAndLeavesTheHundredsDigitShowing) {
  station().autoSync = false;
  station().samplePeriod = 6;
  statusWindow();
  // Period 5 gives 700 / 5 = 140, the three-digit speed needed to leave something in column 9.
  manualSpeedUp();
  ASSERT_EQ(speedField(), "140\x18");
  // An entry and an index away from their reset values make the clearing by restartSync visible.
  station().syncHistory[3] = 1;
  station().syncHistoryIndex = 7;

  restartSync();
  EXPECT_EQ(station().samplePeriod, 10);
  EXPECT_EQ(station().syncHistoryIndex, 1);
  EXPECT_EQ(station().syncHistory[3], 0);
  // The dots cover columns 10 to 12 only, so the 1 of 140 stays in column 9.
  EXPECT_EQ(speedField(), "1...");
  EXPECT_EQ(attrAt(10, 24), 15);
}

TEST_F(SpeedTrackerTest, F9AndCtrlF9ShowTheSynchroField) {
  statusWindow();
  struct Step {
    void (*key)();
    const char* field;
    bool autoSync;
    bool fastSync;
  };
  // The steps run in order from AUTO with the fast rate. The field names what the last key
  // changed, so it can read AUTO S while autoSync is false. The two blanks after AUTO wipe the
  // rate letter or the end of MANUAL.
  const Step steps[] = {
      {toggleAutoSync, "MANUAL", false, true},
      {toggleSyncRate, "AUTO S", false, false},  // tracking stays manual
      {toggleAutoSync, "AUTO  ", true, false},
      {toggleSyncRate, "AUTO F", true, true},
  };
  // Any value but 1 will do, since a reset would put the index back to 1.
  station().syncHistoryIndex = 9;
  for (const Step& step : steps) {
    step.key();
    EXPECT_EQ(rowText(24, 24, 29), step.field);
    EXPECT_EQ(station().autoSync, step.autoSync);
    EXPECT_EQ(station().fastSync, step.fastSync);
  }
  EXPECT_EQ(station().syncHistoryIndex, 9);  // neither key resets the history
}

}  // namespace
}  // namespace skedola

// Element timing: the counts from the speed, and the key-down and key-up
// intervals that the step operations give on the transmit port.
#include <gtest/gtest.h>

#include <vector>

#include "core/Lines.h"
#include "transmitter/Keyer.h"
#include "transmitter/Keying.h"

namespace skedola {
namespace {

using test::KeyerMachine;

struct TimingRow {
  int speed;  // 0: the start-up counts
  int dot, dash, within, between, word;
};
// Telling values in ticks: dot down, dash down, key up inside a character,
// between characters and at a word space.
constexpr TimingRow timingTable[] = {
    {0, 14, 42, 12, 45, 89},  {20, 40, 120, 32, 123, 245}, {52, 15, 45, 13, 48, 95},
    {54, 13, 40, 12, 43, 85}, {70, 11, 33, 10, 36, 71},    {140, 5, 15, 5, 18, 35},
};

TEST(KeyerTiming, IntervalsOfTheTimingTable) {
  for (const TimingRow& row : timingTable) {
    SCOPED_TRACE(row.speed);
    KeyerMachine keyer;
    if (row.speed != 0) {
      station().txSpeed = static_cast<std::int16_t>(row.speed);
      computeElementTicks();
    }
    // A: dot, gap, dash; E: dot; then a word space before T: dash.
    const std::vector<int> expected{row.dot, row.within, row.dash, row.between, row.dot, row.word, row.dash};
    EXPECT_EQ(keyer.send("AE T"), expected);
    EXPECT_EQ(keyer.port().control, 0) << "the key is up once the queue is sent";
    EXPECT_FALSE(keyer.sim.speaker.on());
  }
}

struct CountsRow {
  int speed, dot, dash, elementGap, letterGap;
};
// Both sides of every row boundary of the increments, and the speeds whose
// neighbours sound the same.
constexpr CountsRow countsTable[] = {
    {20, 40, 120, 30, 120}, {24, 34, 103, 25, 103}, {26, 30, 90, 22, 90}, {30, 27, 81, 20, 81},
    {32, 23, 71, 17, 71},   {42, 19, 57, 14, 57},   {44, 17, 51, 12, 51}, {52, 15, 45, 11, 45},
    {54, 13, 40, 10, 40},   {66, 11, 34, 8, 34},    {68, 11, 34, 8, 34},  {70, 11, 33, 8, 33},
    {80, 10, 30, 7, 30},    {82, 9, 27, 6, 27},     {92, 8, 24, 6, 24},   {94, 8, 24, 6, 24},
    {96, 8, 24, 6, 24},     {104, 7, 22, 5, 22},    {106, 6, 20, 5, 20},  {130, 5, 17, 4, 17},
    {132, 5, 16, 4, 16},    {140, 5, 15, 3, 15},
};

TEST(KeyerTiming, CountsFollowTheSpeedIncrements) {
  KeyerMachine keyer;
  auto& s = station();
  for (const CountsRow& row : countsTable) {
    SCOPED_TRACE(row.speed);
    s.txSpeed = static_cast<std::int16_t>(row.speed);
    computeElementTicks();
    EXPECT_EQ(s.dotTicks, row.dot);
    EXPECT_EQ(s.dashTicks, row.dash);
    EXPECT_EQ(s.elementGapTicks, row.elementGap);
    EXPECT_EQ(s.letterGapTicks, row.letterGap);
  }
}

TEST(KeyerTiming, EveryEvenSpeedHasARow) {
  KeyerMachine keyer;
  for (int speed = 20; speed <= 140; speed += 2) {
    station().dotTicks = 0;
    station().txSpeed = static_cast<std::int16_t>(speed);
    computeElementTicks();
    EXPECT_GT(station().dotTicks, 0) << speed;
  }
}

TEST(KeyerSpeed, UpAndDownMoveByTwoWithinTheirLimitsAndAlwaysRecompute) {
  KeyerMachine keyer;
  auto& s = station();
  // Start-up: 70 with counts that are not those of 70.
  changeTxSpeed(72);
  EXPECT_EQ(s.txSpeed, 72);
  changeTxSpeed(80);
  EXPECT_EQ(s.txSpeed, 70);
  EXPECT_EQ(s.dotTicks, 11) << "up and back down gives the computed counts of 70";
  EXPECT_EQ(keyer.send("E"), std::vector<int>{11});

  s.txSpeed = 140;
  s.dotTicks = 14;
  changeTxSpeed(72);
  EXPECT_EQ(s.txSpeed, 140);
  EXPECT_EQ(s.dotTicks, 5) << "recomputed although the speed stayed";

  s.txSpeed = 20;
  changeTxSpeed(80);
  EXPECT_EQ(s.txSpeed, 20);
  EXPECT_EQ(s.dotTicks, 40);

  s.txSpeed = 52;
  changeTxSpeed(75);  // any other code leaves the speed
  EXPECT_EQ(s.txSpeed, 52);
  EXPECT_EQ(s.dotTicks, 15);
}

TEST(KeyerStop, StopInADashReleasesAtOnceAndTheNextCharacterStartsFresh) {
  KeyerMachine keyer;
  auto& s = station();
  s.txText = "TE";
  keyer.sim.advance(10);  // ten ticks into the dash of T
  ASSERT_EQ(keyer.port().control, 1);
  ASSERT_TRUE(keyer.sim.speaker.on());
  const std::uint64_t stoppedAt = keyer.sim.now();
  stopSending();
  EXPECT_EQ(keyer.port().control, 0);
  EXPECT_EQ(keyer.port().writes.back().tick, stoppedAt);
  EXPECT_FALSE(keyer.sim.speaker.on());
  EXPECT_TRUE(s.txText.empty());
  EXPECT_EQ(s.elementStep, 0);
  EXPECT_EQ(s.elementTick, 0);

  keyer.port().writes.clear();
  EXPECT_EQ(keyer.send("E"), std::vector<int>{14}) << "a whole dot, from step 0";
}

TEST(KeyerStop, WithoutATransmitPortTheToneKeepsTheRhythmAndNoPortIsTouched) {
  KeyerMachine keyer;
  chooseTransmitPort(0);
  const std::uint64_t accesses = keyer.sim.serial.accesses();
  keyer.send("EE");
  EXPECT_EQ(keyer.sim.serial.accesses(), accesses);

  std::vector<int> tone;  // the speaker's on and off times as intervals
  bool on = false;
  std::uint64_t since = 0;
  for (const auto& e : keyer.sim.speaker.events) {
    if ((e.hz != 0) == on) continue;
    if (since != 0) tone.push_back(static_cast<int>(e.tick - since));
    on = e.hz != 0;
    since = e.tick;
  }
  EXPECT_EQ(tone, (std::vector<int>{14, 45, 14}));
  EXPECT_EQ(keyer.sim.speaker.events.front().hz, 500u);
}

}  // namespace
}  // namespace skedola

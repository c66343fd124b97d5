// The receive-mode keys on the whole station.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/sim/BandAudio.h"
#include "platform/sim/PracticeSignal.h"
#include "platform/sim/SimSoundInput.h"
#include "receiver/ToneSource.h"
#include "station/Station.h"
#include "support/Screen.h"
#include "support/StationRun.h"
#include "ui/ReceiveCommands.h"

namespace skedola {
namespace {

using test::rowText;
using test::StationRun;
namespace key = test::key;

constexpr std::uint16_t com1 = 0x3F8, com3 = 0x3E8;

// The help is dismissed at tick 0; `keys` arrive one every ten ticks from
// tick 10 on. The run ends when they are used up.
void runKeys(StationRun& run, std::initializer_list<test::Key> keys) {
  run.press(0, {key::Esc});
  std::uint64_t tick = 10;
  for (const test::Key& k : keys) {
    run.press(tick, {k});
    tick += 10;
  }
  EXPECT_FALSE(run.run(tick));
}

TEST(ReceiveCommands, WordSeparationStaysWithinThreeToTwenty) {
  struct Case {
    test::Key key;
    int presses;
    int expected;
    const char* shown;
  };
  const Case cases[] = {
      {key::Left, 2, 5, " 5"},
      {key::Left, 6, 3, " 3"},
      {key::Right, 3, 10, "10"},
      {key::Right, 20, 20, "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presses);
    StationRun run;
    run.press(0, {key::Esc});
    for (int i = 0; i < c.presses; ++i) run.press(10, {c.key});
    run.run(20);
    EXPECT_EQ(station().wordSeparation, c.expected);
    EXPECT_EQ(rowText(24, 58, 59), c.shown);
  }
}

TEST(ReceiveCommands, ReceivePortKeysChooseOnlyReportedPorts) {
  StationRun run(2);
  run.sim.serial.port(1).control = 0x03;  // DTR and RTS up before the choice
  runKeys(run, {key::alt(3), key::alt(4)});
  EXPECT_EQ(receivePort(), 0);
  EXPECT_FALSE(station().configChanged);
  EXPECT_TRUE(run.sim.serial.port(1).writes.empty());

  StationRun again(2);
  again.sim.serial.port(1).control = 0x03;
  again.press(0, {key::Esc});
  again.press(10, {key::alt(1)});
  again.run(20);
  EXPECT_EQ(receivePort(), 1);
  EXPECT_TRUE(station().configChanged);
  EXPECT_EQ(rowText(24, 39, 39), "1");
  ASSERT_FALSE(again.sim.serial.port(1).writes.empty());
  EXPECT_EQ(again.sim.serial.port(1).writes.front().value, 0x01);  // only RTS cleared
}

TEST(ReceiveCommands, ReceivePortChangeLeavesThePortLeftBehindAlone) {
  StationRun run;
  run.sim.serial.port(3).control = 0x03;
  run.press(0, {key::Esc});
  run.press(10, {key::alt(1)});
  run.run(20);
  EXPECT_TRUE(run.sim.serial.port(3).writes.empty());
  EXPECT_EQ(run.sim.serial.port(3).control, 0x03);
}

TEST(ReceiveCommands, ReceiveLineKeysShowTheLineName) {
  struct Case {
    std::initializer_list<test::Key> keys;
    int bit;
    const char* name;
    const char* shown;  // screen columns 41..44
  };
  const Case cases[] = {
      {{key::alt(5)}, 4, "CTS", "CTS "},
      {{key::alt(6)}, 5, "DSR", "DSR "},
      {{key::alt(8), key::alt(7)}, 6, "RI", "RI  "},  // the blank wipes the last letter of "DCD"
      {{key::alt(7), key::alt(8)}, 7, "DCD", "DCD "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    StationRun run;
    runKeys(run, c.keys);
    // The receiver reads that line of COM3 and no other.
    run.sim.serial.port(3).status = static_cast<std::uint8_t>(1 << c.bit);
    EXPECT_TRUE(receiveMark());
    run.sim.serial.port(3).status = static_cast<std::uint8_t>(0xF0 & ~(1 << c.bit));
    EXPECT_FALSE(receiveMark());
    EXPECT_EQ(receiveLineName(), c.name);
    EXPECT_EQ(rowText(24, 41, 44), c.shown);
    EXPECT_TRUE(station().configChanged);
  }
}

TEST(ReceiveCommands, SynchroKeysShowTheirMode) {
  struct Case {
    std::initializer_list<test::Key> keys;
    bool autoSync, fastSync;
    const char* shown;  // screen columns 24..29
  };
  const Case cases[] = {
      {{key::F(9)}, false, true, "MANUAL"},
      {{key::F(9), key::F(9)}, true, true, "AUTO  "},
      {{key::CtrlF9}, true, false, "AUTO S"},
      {{key::CtrlF9, key::CtrlF9}, true, true, "AUTO F"},
      {{key::F(9), key::CtrlF9}, false, false, "AUTO S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    StationRun run;
    runKeys(run, c.keys);
    EXPECT_EQ(station().autoSync, c.autoSync);
    EXPECT_EQ(station().fastSync, c.fastSync);
    EXPECT_EQ(rowText(24, 24, 29), c.shown);
  }
}

TEST(ReceiveCommands, SpeedKeysMoveTheSamplePeriodOnlyInManual) {
  struct Case {
    std::initializer_list<test::Key> keys;
    int samplePeriod;
  };
  const Case cases[] = {
      {{key::Up, key::Down, key::Down}, 10},  // AUTO: no change
      {{key::F(9), key::Down, key::Down}, 12},
      {{key::F(9), key::Up}, 9},
      {{key::F(9), key::Down, key::Home}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samplePeriod);
    StationRun run;
    runKeys(run, c.keys);
    EXPECT_EQ(station().samplePeriod, c.samplePeriod);
  }
}

TEST(ReceiveCommands, HomeMarksTheSpeedFigure) {
  StationRun run;
  runKeys(run, {key::Home});
  EXPECT_EQ(rowText(24, 10, 12), "...");
  EXPECT_EQ(station().samplePeriod, 10);
}

TEST(ReceiveCommands, DelClearsTheTextWindowOnly) {
  StationRun run;
  run.press(0, {key::Esc});
  run.press(10, {key::Del});
  run.sim.timer.afterTick = [](std::uint64_t t) {
    if (t != 5) return;
    for (int row = 10; row <= 17; ++row)
      for (int col = 3; col <= 46; ++col) console().setCell(col - 1, row - 1, Cell{'X', 7});
    station().textCursor = TextCursor{5, 3};
  };
  run.run(11);
  for (int row = 10; row <= 17; ++row) {
    EXPECT_EQ(rowText(row, 4, 45), std::string(42, ' ')) << row;
    EXPECT_EQ(rowText(row, 3, 3) + rowText(row, 46, 46), "XX") << row;
  }
  EXPECT_EQ(station().textCursor.x, 1);
  EXPECT_EQ(station().textCursor.y, 1);
}

TEST(ReceiveCommands, KeysWithoutMeaningAreConsumed) {
  StationRun run;
  run.press(0, {key::Esc});
  run.type(10, "aQ1\t");
  // Alt-9 without a sound card among them.
  run.press(10, {key::F(1), key::PgUp, key::scan(30), key::alt(9), key::Left});
  run.run(20);
  EXPECT_EQ(station().wordSeparation, 6);  // the last key was still reached
  EXPECT_FALSE(station().configChanged);
  EXPECT_FALSE(station().quitRequested);
  EXPECT_EQ(station().samplePeriod, 10);
  EXPECT_TRUE(station().autoSync);
  EXPECT_EQ(rowText(24, 32, 44), "RX: COM3/CTS ");
}

// The station receiving from a sound card (a simulated one: a 700 Hz tone
// keyed with V's, then noise alone), the operator going to COM3 and back.
TEST(ReceiveCommands, AltNineGoesBackToTheSoundCardWhoseFieldShowsThePitch) {
  StationRun run;
  constexpr double rate = 8000;
  KeyingStyle style;
  style.wpm = 20;
  BandConditions band;
  band.sampleRate = rate;
  band.noise = true;
  band.snrDb = 15;
  band.tailSeconds = 50;  // noise to the last look: no digital silence
  std::string text;
  for (int i = 0; i < 12; ++i) text += "VVV ";
  SimSoundInput card(run.sim.timer, bandAudio(keyText(text, style), band), rate);
  ToneSource tone(card, 0);
  // The file's port and line are taken, but the field shows the sound card.
  run.sim.files.put("SKEDOLA.CFG", "RXPORT1\r\nTXPORT2\r\nDCD\r\n");
  useReceiveSource(&tone);
  struct Unplug {
    ~Unplug() { useReceiveSource(nullptr); }
  } unplug;

  // The RX field and the TEXT window at chosen ticks.
  struct Look {
    std::uint64_t tick;
    const char* field;  // screen columns 32..44
  };
  constexpr std::uint64_t second = 273;
  const Look looks[] = {
      {1, "RX: AUDIO    "},                // no tone heard yet
      {8 * second, "RX: SND:700  "},       // the tone found, to 10 Hz
      {9 * second + 5, "RX: COM3/DCD "},   // Alt-3
      {10 * second + 5, "RX: SND:700  "},  // Alt-9: at once, from fresh audio
      {11 * second + 5, "RX: COM3/DSR "},  // Alt-6
      {12 * second + 5, "RX: SND:700  "},  // Alt-9 again; a second Alt-9 changes nothing
      {60 * second, "RX: AUDIO    "},      // noise alone: the squelch closed
  };
  std::vector<std::string> seen;
  std::string textSeen;
  std::size_t takenOnCom3 = 0;
  run.sim.timer.afterTick = [&](std::uint64_t tick) {
    for (const Look& l : looks)
      if (tick == l.tick) seen.push_back(rowText(24, 32, 44));
    if (tick == 10 * second - 1) takenOnCom3 = card.taken();
    if (tick == 12 * second + 5) textSeen = rowText(10, 4, 45) + rowText(11, 4, 45);
  };
  run.press(0, {key::Esc});
  run.press(9 * second, {key::alt(3)});
  run.press(10 * second, {key::alt(9)});
  run.press(11 * second, {key::alt(6)});
  run.press(12 * second, {key::alt(9), key::alt(9)});
  run.press(60 * second + 1, {key::Esc, key::plain('Y'), key::plain('Y')});
  EXPECT_TRUE(run.run());
  ASSERT_EQ(seen.size(), std::size(looks));
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], looks[i].field) << "at tick " << looks[i].tick;
  EXPECT_NE(textSeen.find("VVV VVV"), std::string::npos) << textSeen;
  // While COM3 was read the card's audio was still taken as it came, so
  // none was left over to be decoded late.
  EXPECT_GE(takenOnCom3, static_cast<std::size_t>(rate * 9.9));
  // The port and line keys were changes to save, the sound card is none:
  // the file keeps the port and line last chosen.
  ASSERT_NE(run.sim.files.get("SKEDOLA.CFG"), nullptr);
  EXPECT_EQ(*run.sim.files.get("SKEDOLA.CFG"), "RXPORT3\r\nTXPORT2\r\nDSR\r\n");
}

TEST(ReceiveCommands, EveryWaitingKeyIsHandledInOneCallInOrder) {
  StationRun run;
  run.press(0, {key::Esc});
  run.press(0, {key::Left, key::Left, key::alt(8), key::alt(7)});
  startUp();
  receiveCommands();
  EXPECT_EQ(station().wordSeparation, 5);
  EXPECT_EQ(receiveLineBit(), 6);
  EXPECT_FALSE(run.sim.input.pendingScript());
  releaseMachine();
}

}  // namespace
}  // namespace skedola

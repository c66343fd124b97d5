// Transmit mode on the whole station: typed keys, their echo and the keying
// recorded on the transmit port, the editing keys, buffers, speed and port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transmitter/TransmitMode.h"
#include "transmitter/TransmitTestRun.h"

namespace skedola {
namespace {

using test::transmitOpen;
using test::TransmitRun;
using test::trimmed;
namespace key = test::key;

constexpr std::uint16_t com1Control = 0x3F8 + 4, com2Control = 0x2F8 + 4;

TEST(TransmitMode, TypedTextIsEchoedInCapitalsAndKeyedWithTheStartUpCounts) {
  TransmitRun run;
  run.type(20, "ea");
  run.run(400);
  EXPECT_EQ(test::rowText(2, 5, 75).find(" *** TRANSMIT *** "), 26u);
  EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), "EA");
  // Typed at tick 20, keyed from the next tick: E, a letter gap, A.
  EXPECT_EQ(run.firstDown(), 21u);
  EXPECT_EQ(run.keying(), (std::vector<int>{14, 45, 14, 12, 42}));
  EXPECT_EQ(station().mode, OperatingMode::Idle) << "the run ended; the station let go of the key";
  EXPECT_EQ(run.sim.serial.port(2).control, 0);
}

TEST(TransmitMode, BackspaceTakesBackTheLastQueuedCharacter) {
  struct Case {
    const char* typed;
    std::vector<int> keying;
    const char* echo;
  };
  const Case cases[] = {
      // The only character, while its dash is keyed: released at once.
      {"T", {9}, ""},
      // Several queued: the last goes, the one being sent is not disturbed.
      {"TE", {42}, "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TransmitRun run;
    run.type(20, c.typed);
    run.press(30, {key::Backspace});
    run.run(300);
    EXPECT_EQ(run.keying(), c.keying);
    EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), c.echo);
    EXPECT_EQ(station().txEchoLength, static_cast<int>(std::string(c.echo).size()));
  }
}

TEST(TransmitMode, BackspaceAtTheStartOfARowErasesTheEndOfTheRowAbove) {
  TransmitRun run;
  run.type(20, std::string(69, 'E') + "%");  // the 69th E ends row 1, % opens row 2
  run.press(30, {key::Backspace, key::Backspace});
  run.type(40, "T");
  run.run(60);
  EXPECT_EQ(TransmitRun::transmitRow(1), std::string(68, 'E') + "T");
  EXPECT_EQ(trimmed(TransmitRun::transmitRow(2)), "");
}

TEST(TransmitMode, FirstEscStopsSendingAndStaysSecondEscLeaves) {
  TransmitRun run;
  bool openAfterFirst = false;
  run.type(20, "TTT");
  run.press(30, {key::Esc});
  run.at(35, [&] {
    openAfterFirst = station().mode == OperatingMode::Transmit && station().popupTop != nullptr;
    EXPECT_TRUE(station().txText.empty());
  });
  run.press(40, {key::Esc});
  run.run(100);
  EXPECT_TRUE(openAfterFirst);
  EXPECT_EQ(run.keying(), std::vector<int>{9}) << "released at the first ESC";
  EXPECT_EQ(station().popupTop, nullptr);
  EXPECT_EQ(test::rowText(2, 1, 1)[0], static_cast<char>(179)) << "the INPUT box is back under the window";
}

TEST(TransmitMode, AnFKeyReplacesTheQueueWithTheKeyReleasedFirst) {
  struct Case {
    int buffer;
    std::vector<int> keying;
    const char* echo;
  };
  const Case cases[] = {
      // T keyed from 21, released at F2 (30); a space, a drop, then E E.
      {2, {9, 45, 14, 45, 14}, "T EE"},
      // An empty buffer queues a single space: the key goes up and stays up.
      {3, {9}, "T "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    TransmitRun run;
    station().buffers[2] = "EE";
    station().bufferCount = 3;
    run.type(20, "T");
    run.press(30, {key::F(c.buffer)});
    run.run(300);
    EXPECT_EQ(run.keying(), c.keying);
    EXPECT_EQ(TransmitRun::transmitRow(1).substr(0, std::string(c.echo).size()), c.echo);
    EXPECT_EQ(station().txEchoLength, c.buffer == 2 ? 3 : 1) << "the echo store holds the new queue";
  }
}

TEST(TransmitMode, SpeedKeysRedrawTheWindowAndChangeTheCounts) {
  TransmitRun run;
  run.type(20, "AB");
  run.press(30, {key::Del});
  std::string afterDel;
  run.at(31, [&] { afterDel = trimmed(TransmitRun::transmitRow(1)); });
  run.press(200, {key::Up});
  std::string afterUp, speedUp;
  run.at(201, [&] {
    afterUp = trimmed(TransmitRun::transmitRow(1));
    speedUp = test::rowText(24, 67, 69);
  });
  run.press(400, {key::Down});
  run.type(410, "E");
  run.run(600);
  EXPECT_EQ(afterDel, "") << "Del clears the window";
  EXPECT_EQ(afterUp, "AB") << "a redraw brings the echo back";
  EXPECT_EQ(speedUp, " 72");
  EXPECT_EQ(test::rowText(24, 63, 73), "TX:  70/COM");
  EXPECT_EQ(run.keying().back(), 11) << "up and back down: the computed dot of 70";
}

TEST(TransmitMode, PortKeysChooseReportedPortsAndLetTheOldPortGo) {
  {
    TransmitRun run(2);
    run.press(20, {key::alt(3)});
    run.run(40);
    EXPECT_EQ(station().txControlPort, com2Control);
    EXPECT_FALSE(station().configChanged);
  }
  TransmitRun run;
  run.type(20, "T");
  run.press(30, {key::alt(1)});
  run.run(200);
  EXPECT_EQ(station().txControlPort, com1Control);
  EXPECT_TRUE(station().configChanged);
  EXPECT_EQ(test::rowText(24, 74, 74), "1");
  // The dash let go on COM2 at the change and finished on COM1.
  EXPECT_EQ(run.keying(2), std::vector<int>{9});
  EXPECT_EQ(run.sim.serial.port(2).control, 0);
  EXPECT_EQ(run.firstDown(1), 31u);
  EXPECT_EQ(run.keying(1), std::vector<int>{32});
}

TEST(TransmitMode, KeyboardHelpPausesSendingWithTheKeyUp) {
  TransmitRun run;
  run.type(20, "T");
  run.press(30, {key::AltH});
  bool helpShown = false;
  run.at(50, [&] {
    helpShown = test::rowText(10, 30, 76).find(" *** KEYBOARD HELP *** ") != std::string::npos;
    EXPECT_EQ(run.sim.serial.port(2).control, 0);
  });
  run.press(100, {key::Esc});
  run.run(300);
  EXPECT_TRUE(helpShown);
  // Down 21..30, up while the help is shown, then the rest of the dash.
  EXPECT_EQ(run.keying(), (std::vector<int>{9, 71, 32}));
  EXPECT_EQ(station().mode, OperatingMode::Idle);
}

TEST(TransmitMode, EchoStoreKeepsTheNewest3000Characters) {
  TransmitRun run;
  std::uint64_t tick = 20;
  for (int batch = 0; batch < 13; ++batch, tick += 10) {
    run.type(tick, std::string(250, static_cast<char>('A' + batch)));
    run.press(tick, {key::Esc});  // stops sending; the echo stays
  }
  run.press(tick, {key::Up});
  run.run(tick + 10);
  const StationState& s = station();
  EXPECT_EQ(s.txEchoLength, 3000);
  EXPECT_EQ(s.txEcho[1], 'B');
  EXPECT_EQ(s.txEcho[3000], 'M');
  // 3000 characters in rows of 69: the last row holds 33.
  EXPECT_EQ(TransmitRun::transmitRow(4), std::string(33, 'M') + std::string(36, ' '));
}

TEST(TransmitMode, AFullQueueSwallowsTheKeysWaiting) {
  TransmitRun run;
  run.type(20, std::string(300, 'E'));
  run.type(30, "T");   // still full: lost too
  run.type(100, "T");  // the first E has gone: room for one
  run.run(110);
  EXPECT_EQ(station().txEchoLength, 256);
  EXPECT_EQ(station().txEcho[256], 'T');
  EXPECT_EQ(station().txText.view().back(), 'T');
}

}  // namespace
}  // namespace skedola

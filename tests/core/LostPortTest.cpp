// A serial port that goes away while the station runs (a USB adapter
// pulled): the operator is told once which COM port, in a message box, and
// the station goes on with that port's key up and its lines at space. An
// alert of the machine (a keying recording that can no longer be written)
// is told the same way, as it happens.
#include <gtest/gtest.h>

#include <string>

#include "core/Lines.h"
#include "core/StationState.h"
#include "support/Screen.h"
#include "support/StationRun.h"
#include "transmitter/Ptt.h"
#include "transmitter/TransmitTestRun.h"

namespace skedola {
namespace {

using namespace test::key;

bool boxShows(const std::string& text) { return test::rowText(13).find(text) != std::string::npos; }
int boxesShown(const std::string& text) {
  int n = 0;
  for (std::size_t at = test::screenText().find(text); at != std::string::npos;
       at = test::screenText().find(text, at + 1))
    ++n;
  return n;
}

TEST(LostPort, ReceiveModeTellsEachLostPortOnceAndGoesOn) {
  test::StationRun run;
  struct Seen {
    bool box = false;
    OperatingMode mode = OperatingMode::Receive;
  };
  Seen com3Up, afterFirstKey, com1Up, end;
  run.sim.timer.afterTick = [&](std::uint64_t tick) {
    if (tick == 30) run.sim.serial.losePort(3, "Input/output error");  // the receive port
    if (tick == 90) com3Up = {boxShows("COM3 lost: Input/output error"), station().mode};
    if (tick == 150) {
      afterFirstKey = {boxShows("lost"), station().mode};
      run.sim.serial.losePort(1, "No such device");
    }
    if (tick == 190) com1Up = {boxShows("COM1 lost: No such device"), station().mode};
    if (tick == 380) end = {boxShows("lost"), station().mode};
  };
  run.press(0, {Esc});
  run.press(100, {Space});  // closes the box: the key is the box's, not a command
  run.press(200, {Enter});
  run.press(400, {Esc, plain('Y')});
  ASSERT_TRUE(run.run(420));
  EXPECT_TRUE(com3Up.box);
  EXPECT_EQ(com3Up.mode, OperatingMode::Idle) << "nothing drawn under the box";
  EXPECT_FALSE(afterFirstKey.box);
  EXPECT_EQ(afterFirstKey.mode, OperatingMode::Receive) << "SPACE did not open transmit mode";
  EXPECT_TRUE(com1Up.box);
  EXPECT_EQ(com1Up.mode, OperatingMode::Idle);
  EXPECT_FALSE(end.box) << "each loss is told once, not on every tick";
  EXPECT_EQ(end.mode, OperatingMode::Receive);
}

TEST(LostPort, TransmitModePausesSendingWithTheKeyUpWhileItTells) {
  // COM2 keys the transmitter; COM1 is another port.
  for (int lostCom : {1, 2}) {
    SCOPED_TRACE(lostCom);
    test::TransmitRun run;
    const std::string text = "COM" + std::to_string(lostCom) + " lost: Input/output error";
    bool shown = false, keyUpWhileShown = false;
    OperatingMode modeWhileShown = OperatingMode::Transmit, modeAfter = OperatingMode::Idle;
    int boxesAfter = -1;
    run.type(20, "TTTT");  // a dash keyed from tick 21 for 42 ticks
    run.at(30, [&] { run.sim.serial.losePort(lostCom, "Input/output error"); });
    run.at(70, [&] {  // the dash begun has ended at its time
      shown = boxShows(text);
      keyUpWhileShown = (run.sim.serial.port(2).control & 1) == 0;
      modeWhileShown = station().mode;
    });
    run.press(100, {plain('X')});  // taken by the box, not queued
    run.at(200, [&] {
      modeAfter = station().mode;
      boxesAfter = boxesShown("lost");
    });
    run.run(400);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(keyUpWhileShown);
    EXPECT_EQ(modeWhileShown, OperatingMode::Idle);
    EXPECT_EQ(modeAfter, OperatingMode::Transmit);
    EXPECT_EQ(boxesAfter, 0);
    EXPECT_EQ(test::trimmed(test::TransmitRun::transmitRow(1)), "TTTT");
    if (lostCom == 1) {
      EXPECT_GT(run.keyingFrom(100).size(), 2u) << "sending went on after the box";
    } else {
      EXPECT_TRUE(run.keyingFrom(31).empty()) << "a lost port is never keyed";
      EXPECT_EQ(run.sim.serial.port(2).control, 0);
    }
  }
}

// The transmit port and the receive port gone at the same moment, PTT on
// the first with a long tail: one box tells both, and the PTT marker is
// gone before it opens, though the keyer would hold PTT for its tail and
// the queue. Ports gone for different reasons get a box each.
TEST(LostPort, PortsGoneAtOnceAreToldTogetherAndPttLeavesTheScreenAtOnce) {
  struct Case {
    const char* com2Reason;
    const char* com3Reason;
    std::vector<std::string> boxes;  // in turn
  };
  const Case cases[] = {
      {"Input/output error", "Input/output error", {"COM2 and COM3 lost: Input/output error"}},
      {"Input/output error",
       "No such device",
       {"COM2 lost: Input/output error", "COM3 lost: No such device"}},
  };
  for (const Case& c : cases) {
    test::TransmitRun run;
    configurePtt(true, 0, 5000);
    usePttOnRts(true);
    struct Off {
      ~Off() {
        configurePtt(false, 0, 0);
        usePttOnRts(false);
      }
    } off;
    std::string pttBefore;
    std::vector<std::string> boxes, ends;
    run.type(20, "TTTT");
    run.at(30, [&] {
      pttBefore = test::rowText(24, 76, 78);
      run.sim.serial.losePort(2, c.com2Reason);
      run.sim.serial.losePort(3, c.com3Reason);
    });
    for (std::uint64_t tick : {70, 170}) {
      run.at(tick, [&] {
        boxes.push_back(test::trimmed(test::rowText(13, 3, 77)));
        ends.push_back(test::rowText(24, 76, 78));
      });
    }
    run.press(100, {plain('X')});  // closes the first box
    run.press(200, {plain('X')});
    run.run(300);
    EXPECT_EQ(pttBefore, "PTT");
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_NE(boxes[i].find(c.boxes[i]), std::string::npos) << boxes[i];
      EXPECT_EQ(ends[i], "   ") << "PTT is not on a port that is gone";
    }
    if (c.boxes.size() == 1) {
      EXPECT_EQ(boxes[1].find("lost"), std::string::npos) << boxes[1];
    }
  }
}

TEST(MachineAlert, IsToldAsItHappensInEitherModeAndTheStationGoesOn) {
  const std::string alert = "Keying no longer recorded: keying.txt: No space left on device";
  {
    test::StationRun run;
    bool shown = false, goneAfterKey = false;
    OperatingMode whileShown = OperatingMode::Receive, after = OperatingMode::Idle;
    run.sim.timer.afterTick = [&](std::uint64_t tick) {
      if (tick == 30) run.sim.alerts.post(alert);
      if (tick == 90) {
        shown = boxShows(alert);
        whileShown = station().mode;
      }
      if (tick == 150) {
        goneAfterKey = !boxShows("Keying");
        after = station().mode;
      }
    };
    run.press(0, {Esc});
    run.press(100, {Space});  // the box's key, not transmit mode
    run.press(200, {Esc, plain('Y')});
    ASSERT_TRUE(run.run(220));
    EXPECT_TRUE(shown) << test::screenText();
    EXPECT_EQ(whileShown, OperatingMode::Idle);
    EXPECT_TRUE(goneAfterKey);
    EXPECT_EQ(after, OperatingMode::Receive);
  }
  {
    test::TransmitRun run;
    bool shown = false, keyUpWhileShown = false;
    run.type(20, "TTTT");
    run.at(30, [&] { run.sim.alerts.post(alert); });
    run.at(70, [&] {  // the dash begun has ended at its time
      shown = boxShows(alert);
      keyUpWhileShown = (run.sim.serial.port(2).control & 1) == 0;
    });
    run.press(100, {plain('X')});  // taken by the box, not queued
    run.run(400);
    EXPECT_TRUE(shown) << test::screenText();
    EXPECT_TRUE(keyUpWhileShown);
    EXPECT_EQ(test::trimmed(test::TransmitRun::transmitRow(1)), "TTTT");
    EXPECT_GT(run.keyingFrom(100).size(), 2u) << "sending went on after the box";
  }
}

}  // namespace
}  // namespace skedola

// Help popups, test mode and the exit dialog on the whole station.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/KeyingRecorder.h"
#include "platform/Pc.h"
#include "platform/Timeline.h"
#include "station/Station.h"
#include "support/Screen.h"
#include "support/StationRun.h"
#include "ui/HelpTestExit.h"

namespace skedola {
namespace {

using test::attrAt;
using test::charAt;
using test::rowText;
using test::StationRun;
namespace key = test::key;

struct Row {
  int colour;
  std::string text;
};

std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// What the operator sees inside a help popup: the row texts and the
// foreground colour of each.
void expectRows(int firstRow, int firstColumn, int width, const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = firstRow + static_cast<int>(i);
    SCOPED_TRACE(row);
    EXPECT_EQ(rowText(row, firstColumn, firstColumn + width - 1), padded(rows[i].text, width));
    EXPECT_EQ(attrAt(firstColumn + 4, row) & 15, rows[i].colour);
  }
}

TEST(HelpScreens, StartUpHelpListsEveryKeyUntilAKeyIsPressed) {
  const std::vector<Row> expected = {
      {5, "    RECEIVER:"},
      {2, "    \x18\x19        -  manual synchro UP/DOWN"},
      {2, "    \x1b\x1a        -  word separation"},
      {2, "    ENTER     -  correspondent window"},
      {2, "    ALT-1..4  -  RX port COM1..4"},
      {2, "    ALT-5..7  -  RX modem to CTS/DSR/RI/DCD"},
      {2, "    ALT-B     -  buffers file menu"},
      {2, "    ALT-H     -  help"},
      {2, "    ALT-M     -  macros file menu"},
      {2, "    ALT-T     -  test mode"},
      {2, "    F9(CtrF9) -  synchro AUTO/MANUAL (F/S)"},
      {2, "    F10/SPACE -  toggle TX mode"},
      {2, "    DEL       -  clear text window"},
      {2, "    END       -  clear CORRESPONDENT window"},
      {2, "    HOME      -  retrive synchro loop"},
      {2, "    ESC/ALT-X -  exit"},
      {5, "    TRANSMITTER:"},
      {2, "    \x18\x19       -  CW speed UP / DOWN"},
      {2, "    F1..8    -  send buffer 1..8"},
      {2, "    ALT-1..4 -  TX port COM1..4"},
      {2, "    ALT-H    -  help"},
      {2, "    DEL      -  clear TRANSMIT window"},
      {2, "    ESC      -  TX stop / toggle RX mode"},
  };
  StationRun run;
  run.press(100, {key::Esc});
  bool checked = false;
  std::string underHelp;
  run.sim.timer.afterTick = [&](std::uint64_t t) {
    if (t != 50) return;
    EXPECT_EQ(station().mode, OperatingMode::Idle);
    expectRows(2, 32, 45, expected);
    checked = true;
  };
  run.run(110);
  EXPECT_TRUE(checked);
  // Closed: the main screen is back where the popup stood.
  EXPECT_EQ(rowText(24, 63, 66), "TX: ");
  EXPECT_EQ(rowText(10, 51, 71), "  S K E D O L A v 2.5");
}

TEST(HelpScreens, AltHShowsTheHelpAgainAndResumesReceiving) {
  StationRun run;
  run.press(0, {key::Esc});
  run.press(10, {key::AltH});
  run.press(40, {key::Space});
  OperatingMode during = OperatingMode::Receive;
  std::string firstRow;
  run.sim.timer.afterTick = [&](std::uint64_t t) {
    if (t == 30) {
      during = station().mode;
      firstRow = rowText(2, 32, 44);
    }
    if (t == 41) {
      EXPECT_EQ(station().mode, OperatingMode::Receive);
    }
  };
  run.run(45);
  EXPECT_EQ(during, OperatingMode::Idle);
  EXPECT_EQ(firstRow, "    RECEIVER:");
}

TEST(HelpScreens, KeyboardHelpListsTheTransmitKeysAndReturnsToTransmit) {
  const std::vector<Row> expected = {
      {5, "    KEYBOARD :"},
      {2, "    \x18\x19       -  CW speed UP / DOWN"},
      {2, "    F1..8    -  send buffer 1..8"},
      {2, "    CTRL-A   -  send \"AR\""},
      {2, "    CTRL-T   -  send \"TU\""},
      {2, "    CTRL-S   -  send \"SK\""},
      {2, "    TAB      -  send \"understood\""},
      {2, "    ALT-1..4 -  TX port COM1..4"},
      {2, "    ALT-H    -  keyboard help"},
      {2, "    DEL      -  clear TRANSMIT window"},
      {2, "    ESC      -  TX stop / toggle RX mode"},
      {2, "    MOUSE_L  -  send buffer / macro"},
      {2, "    MOUSE_R  -  view buffer / macro"},
  };
  StationRun run;
  run.press(0, {key::Esc});
  startUp();
  station().mode = OperatingMode::Transmit;
  run.sim.input.pointerShown = true;
  run.press(30, {key::Up});  // an extended key closes it whole
  bool checked = false;
  run.sim.timer.afterTick = [&](std::uint64_t t) {
    if (t != 20) return;
    EXPECT_EQ(station().mode, OperatingMode::Idle);
    EXPECT_FALSE(run.sim.input.pointerShown);
    EXPECT_FALSE(console().cursorVisible());
    expectRows(11, 31, 45, expected);
    checked = true;
  };
  showKeyboardHelp();
  run.sim.timer.afterTick = nullptr;
  EXPECT_TRUE(checked);
  EXPECT_EQ(station().mode, OperatingMode::Transmit);
  EXPECT_TRUE(run.sim.input.pointerShown);
  EXPECT_TRUE(console().cursorVisible());
  EXPECT_FALSE(run.sim.input.pendingScript());
  releaseMachine();
}

// A popup answered with an extended key takes both of its codes: the
// second (27 here, which alone would read as ESC) must not reach the
// receive-mode keys, or the "y" after it would quit.
TEST(HelpScreens, ExtendedKeyAnswersAPopupWhole) {
  const std::initializer_list<test::Key> cases[] = {
      {key::scan(27)},            // closes the start-up help
      {key::Esc, key::scan(27)},  // "no" to the exit question
  };
  for (const auto& answer : cases) {
    StationRun run;
    run.press(0, {key::Esc});
    std::uint64_t tick = 10;
    for (const test::Key& k : answer) run.press(tick += 10, {k});
    run.press(tick + 10, {key::plain('y')});
    EXPECT_FALSE(run.run(tick + 20));
  }
}

TEST(TestMode, AltTShowsTheBlinkingMarkerAndRaisesDtrUntilPressedAgain) {
  StationRun run;
  run.press(0, {key::Esc});
  run.press(10, {key::AltT});
  run.press(30, {key::AltT});
  std::string marker;
  int markerAttr = 0, dtrBetween = -1;
  run.sim.timer.afterTick = [&](std::uint64_t t) {
    if (t != 20) return;
    marker = rowText(12, 57, 73);
    markerAttr = attrAt(57, 12);
    dtrBetween = run.sim.serial.port(3).control & 1;
  };
  run.run(40);
  EXPECT_EQ(marker, " *** T E S T *** ");
  EXPECT_EQ(markerAttr, 140);
  EXPECT_EQ(dtrBetween, 1);
  EXPECT_EQ(run.sim.serial.port(3).control & 1, 0);
  EXPECT_FALSE(station().testMode);
  EXPECT_EQ(rowText(12, 57, 75), std::string(19, '\xC4'));
  EXPECT_EQ(attrAt(57, 12), 7);
  EXPECT_EQ(rowText(12, 51, 78), std::string(28, '\xC4'));  // the information box's rule is whole again
}

TEST(TestMode, TestModeDtrMovesWithTheReceivePort) {
  StationRun run;
  int com3AfterMove = -1, com1AfterMove = -1;
  run.sim.timer.afterTick = [&](std::uint64_t tick) {
    if (tick == 15) {
      com3AfterMove = run.sim.serial.port(3).control & 1;
      com1AfterMove = run.sim.serial.port(1).control & 3;
    }
  };
  run.press(0, {key::Esc});
  run.press(10, {key::AltT, key::alt(1)});
  run.press(20, {key::AltT});
  run.run(30);
  EXPECT_EQ(com3AfterMove, 0);                       // the port left behind is not left keyed
  EXPECT_EQ(com1AfterMove, 1);                       // DTR on the new receive port, RTS cleared
  EXPECT_EQ(run.sim.serial.port(1).control & 1, 0);  // and dropped by the second Alt-T
  EXPECT_EQ(run.sim.serial.port(3).control & 1, 0);
  EXPECT_FALSE(station().testMode);
}

TEST(TestMode, TestModeWithoutAReceivePortTouchesNoRegister) {
  StationRun run(2);
  run.press(0, {key::Esc});
  run.press(10, {key::AltT});
  run.press(20, {key::AltT});
  run.run(30);
  EXPECT_TRUE(run.sim.serial.port(1).writes.empty());
  EXPECT_EQ(run.sim.serial.accesses(), 1u);  // the transmit key released at the end, nothing else
}

// The transmit port's DTR is the key. Test mode never raises it, whichever
// way the two ports come to be the same, and the keying recorded shows only
// what was sent.
struct SharedPortCase {
  const char* name;
  std::vector<std::pair<std::uint64_t, std::vector<test::Key>>> keys;
  bool boxShown;  // Alt-T refused with a message box
  int marks;      // the "E" typed at tick 40 is sent in transmit mode only
};

TEST(TestMode, NeverRaisesDtrOnTheTransmitPort) {
  const std::vector<SharedPortCase> cases = {
      {"Alt-T on the transmit port", {{10, {key::alt(2)}}, {20, {key::AltT}}, {30, {key::Space}}}, true, 0},
      {"receive port moved onto it", {{10, {key::AltT}}, {20, {key::alt(2)}}}, false, 0},
      {"transmit port moved onto it", {{10, {key::AltT}}, {20, {key::Space}}, {30, {key::alt(3)}}}, false, 1},
  };
  for (const SharedPortCase& c : cases) {
    SCOPED_TRACE(c.name);
    StationRun run;
    // Other checkouts may run the same test at the same time.
    const std::string path = ::testing::TempDir() + "shared-port-keying-" + std::to_string(getpid()) + ".txt";
    std::string error;
    auto recorder = KeyingRecorder::open(path, run.sim.timer, error);
    ASSERT_TRUE(recorder) << error;
    ScopedKeyObserver recording(recorder.get());
    bool boxSeen = false;
    int dtrWithoutKey = 0;  // ticks the shared port's DTR was up with the key up
    run.sim.timer.afterTick = [&](std::uint64_t) {
      if (test::screenText().find("COM2 is the TX port too: test mode would key it") != std::string::npos)
        boxSeen = true;
      // Once the ports are one, DTR on it is the key alone.
      if (receivePort() == transmitPort() && transmitPort() != 0) {
        const int shared = transmitPort();
        if ((run.sim.serial.port(shared).control & 1) != 0 && !keyIsDown()) ++dtrWithoutKey;
      }
    };
    run.press(0, {key::Esc});
    for (const auto& [tick, keys] : c.keys)
      for (const test::Key& k : keys) run.press(tick, {k});
    run.type(40, "E");
    run.run(200);
    run.sim.timer.afterTick = nullptr;
    EXPECT_EQ(dtrWithoutKey, 0);
    EXPECT_EQ(boxSeen, c.boxShown);
    EXPECT_FALSE(station().testMode);
    EXPECT_FALSE(testDtrOn());
    EXPECT_EQ(rowText(12, 57, 75), std::string(19, '\xC4')) << "no TEST marker";
    releaseMachine();
    recorder->close();
    std::ifstream in(path);
    int level = 0, marks = 0;
    double ms = 0;
    while (in >> level >> ms) {
      if (level != 1) continue;
      ++marks;
      EXPECT_NEAR(ms, 14 * tickMilliseconds, 0.001) << "the dot of E";
    }
    EXPECT_EQ(marks, c.marks) << "nothing but what was sent is keyed";
  }
}

TEST(ExitDialog, NoResumesReceivingWithTheScreenUnchanged) {
  StationRun run;
  run.press(0, {key::Esc});
  run.press(5, {key::Esc});
  run.press(20, {key::plain('n')});
  CellGrid before, after;
  std::string question;
  run.sim.timer.afterTick = [&](std::uint64_t t) {
    if (t == 5) before = console().snapshot();
    if (t == 15) question = rowText(13, 22, 61);
    if (t == 21) {
      after = console().snapshot();
      EXPECT_EQ(station().mode, OperatingMode::Receive);
      EXPECT_FALSE(console().cursorVisible());
    }
  };
  EXPECT_FALSE(run.run(30));
  EXPECT_EQ(question, padded(" " + std::string("  Do you really want to quit ?  (Y/N) "), 40));
  EXPECT_TRUE(before == after);
  EXPECT_FALSE(station().quitRequested);
}

TEST(ExitDialog, ConfirmedQuitAsksToSaveOnlyAfterAChange) {
  struct Case {
    bool change;
    test::Key confirm, save;
    bool written;
  };
  const Case cases[] = {
      {false, key::Enter, {}, false},
      {false, key::plain('Y'), {}, false},
      {true, key::plain('y'), key::plain('N'), false},
      {true, key::plain('y'), key::Esc, false},
      {true, key::Enter, key::plain('Y'), true},
      {true, key::plain('y'), key::Enter, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.change << " " << int(c.confirm.code) << " " << int(c.save.code));
    StationRun run;
    run.press(0, {key::Esc});
    if (c.change) run.press(10, {key::alt(5)});
    run.press(20, {key::Esc});
    run.press(30, {c.confirm});
    std::string saveQuestion;
    if (c.change) {
      run.press(50, {c.save});
      run.sim.timer.afterTick = [&](std::uint64_t t) {
        if (t == 40) saveQuestion = rowText(15, 22, 61);
      };
    }
    // Without a change a second question would wait for a key that never comes.
    ASSERT_TRUE(run.run());
    if (c.change) {
      EXPECT_EQ(saveQuestion, padded("   Save changes to .CFG file  ?  (Y/N) ", 40));
    }
    EXPECT_EQ(run.sim.files.get("SKEDOLA.CFG") != nullptr, c.written);
    EXPECT_EQ(rowText(1, 1, 18), "73 de Vek - QZ9QZ!");
  }
}

}  // namespace
}  // namespace skedola

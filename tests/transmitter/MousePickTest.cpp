// Mouse picks and views of the buffer boxes and the macro bar while in
// transmit mode, on the whole station.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Console.h"
#include "station/Station.h"
#include "support/Allocations.h"
#include "transmitter/MousePick.h"
#include "transmitter/TransmitTestRun.h"

namespace skedola {
namespace {

using test::allocationsCounted;
using test::countingAllocations;
using test::mouseX;
using test::mouseY;
using test::rowText;
using test::TransmitRun;
using test::trimmed;
namespace key = test::key;

constexpr int left = 1, right = 2, both = 3, middle = 4;

void loadBuffers() {
  auto& s = station();
  s.buffers[1] = "T";
  s.buffers[2] = "EE";
  s.buffers[3] = "TT";
  s.bufferCount = 3;
  s.buffers[5] = "LEFT FROM AN OLDER FILE";
  s.macros[4] = "";
}

// A click of `buttons` at a cell, pressed at `tick` and let go two ticks on.
void click(TransmitRun& run, std::uint64_t tick, int column, int row, int buttons) {
  run.sim.input.scriptMouse(tick, mouseX(column), mouseY(row), buttons);
  run.sim.input.scriptMouse(tick + 2, mouseX(column), mouseY(row), 0);
}

TEST(MousePick, LeftClickQueuesABufferOrAMacroAfterASpace) {
  struct Case {
    const char* what;
    int column, row;
    const char* queued;  // what the echo store holds
    std::vector<int> keying;
  };
  const Case cases[] = {
      {"box F2", 7, 20, " EE", {14, 45, 14}},
      {"box F2, its bottom edge", 12, 21, " EE", {14, 45, 14}},
      {"box F5, beside the loaded boxes", 25, 20, "", {}},
      {"macro 1, the RST", 4, 22, " 599", {14, 12, 14, 12, 14, 12, 14, 12, 14, 45, 42, 12, 42, 12, 42,
                                           12, 42, 12, 14, 45, 42, 12, 42, 12, 42, 12, 42, 12, 14}},
      {"macro 3, an empty slot", 12, 22, " ", {}},
      {"F, the greeting at noon", 47, 22, " GA", {42, 12, 42, 12, 14, 45, 14, 12, 42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransmitRun run;
    loadBuffers();
    run.type(20, "AB");  // an echo of its own before the pick
    run.press(30, {key::Esc});
    click(run, 40, c.column, c.row, left);
    run.run(1000);
    const StationState& s = station();
    EXPECT_EQ(std::string(&s.txEcho[1], static_cast<std::size_t>(s.txEchoLength)), c.queued);
    EXPECT_EQ(run.keyingFrom(40), c.keying);
    EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), trimmed(std::string("AB") + c.queued));
  }
}

TEST(MousePick, TypingAfterAPickContinuesBehindItsEcho) {
  TransmitRun run;
  loadBuffers();
  click(run, 20, 7, 20, left);
  run.type(30, "T");
  run.run(60);
  EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), " EET");
  EXPECT_EQ(station().txText.view().back(), 'T');
}

TEST(MousePick, HoldingTheLeftButtonRepeatsThePick) {
  TransmitRun run;
  loadBuffers();
  run.sim.input.scriptMouse(20, mouseX(1), mouseY(20), left);  // box F1: " T"
  run.sim.input.scriptMouse(300, mouseX(1), mouseY(20), 0);
  run.run(400);
  // A space, T, then again: each repeat starts on the tick the queue runs
  // empty, so the T's are a word space apart.
  EXPECT_EQ(run.keying(), (std::vector<int>{42, 89, 42, 89, 42}));
}

// The left button held on box F1 (a press whose release never comes) picks
// again and again. ESC stops it for good: the button held is forgotten
// until the terminal reports a new press, so a second ESC leaves transmit
// mode, and coming back does not pick again either.
TEST(MousePick, EscapeWinsOverAButtonHeldWithoutEnd) {
  enum class Then { Nothing, Moved, PressedAgain, ReleasedAndPressed };
  struct Case {
    const char* what;
    Then then;  // at tick 300, after the ESC at 200
    bool picksAgain;
  };
  const Case cases[] = {
      {"nothing more", Then::Nothing, false},
      {"moved with the button still held", Then::Moved, false},
      {"pressed again, its release lost", Then::PressedAgain, true},
      {"let go and pressed", Then::ReleasedAndPressed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransmitRun run;
    loadBuffers();
    run.sim.input.scriptMouse(20, mouseX(1), mouseY(20), left);
    run.press(200, {key::Esc});
    if (c.then == Then::Moved) run.sim.input.scriptMouse(300, mouseX(2), mouseY(21), left);
    if (c.then == Then::PressedAgain) run.sim.input.scriptMousePress(300, mouseX(1), mouseY(20), left);
    if (c.then == Then::ReleasedAndPressed) {
      run.sim.input.scriptMouse(299, mouseX(1), mouseY(20), 0);
      run.sim.input.scriptMouse(300, mouseX(1), mouseY(20), left);
    }
    bool sendingAt250 = true;
    run.at(250, [&] { sendingAt250 = !station().txText.empty(); });
    run.run(600);
    EXPECT_GT(run.keying().size(), 0u) << "the button picked before the ESC";
    EXPECT_FALSE(sendingAt250) << "the ESC stopped sending and nothing refilled the queue";
    EXPECT_EQ(run.keyingFrom(300).empty(), !c.picksAgain);
  }

  // Nothing but two ESC presses and SPACE: the station leaves transmit mode
  // and comes back while the button still reads as held.
  TransmitRun run;
  loadBuffers();
  run.sim.input.scriptMouse(20, mouseX(1), mouseY(20), left);
  run.press(200, {key::Esc});
  run.press(210, {key::Esc});
  OperatingMode left{};
  std::string transmitTitle = "?";
  run.at(250, [&] {
    left = station().mode;
    transmitTitle = rowText(2, 5, 75);
  });
  run.press(300, {key::Space});
  run.run(600);
  EXPECT_EQ(left, OperatingMode::Receive);
  EXPECT_EQ(transmitTitle.find("TRANSMIT"), std::string::npos) << transmitTitle;
  EXPECT_EQ(station().mode, OperatingMode::Idle) << "the run ended in transmit mode";
  EXPECT_TRUE(run.keyingFrom(201).empty());
}

// The right button held on a box shows its view and stops sending on every
// tick; ESC forgets it too, and the view goes.
TEST(MousePick, EscapeForgetsTheRightButtonAndItsView) {
  TransmitRun run;
  loadBuffers();
  run.sim.input.scriptMouse(20, mouseX(7), mouseY(20), right);
  bool viewBefore = false, viewAfter = true;
  run.at(100, [&] { viewBefore = station().viewOpen; });
  run.press(110, {key::Esc});  // nothing queued: leaves
  run.press(120, {key::Space});
  run.type(130, "T");  // sent: the right button no longer stops it
  run.at(140, [&] { viewAfter = station().viewOpen; });
  run.run(300);
  EXPECT_TRUE(viewBefore);
  EXPECT_FALSE(viewAfter);
  EXPECT_EQ(run.keyingFrom(130), std::vector<int>{42});
}

TEST(MousePick, RightButtonShowsTheTextWhileHeld) {
  struct Case {
    const char* what;
    int column, row;
    int titleRow;
    const char* title;
    int textRow;
    const char* text;
  };
  const Case cases[] = {
      {"box F2", 8, 19, 9, " * CURRENT BUFFER-2 TEXT * ", 10, "EE"},
      {"the greeting", 46, 22, 19, " * CURRENT MACRO-F TEXT * ", 20, "GA"},
      {"macro 1", 5, 22, 19, " * CURRENT MACRO-1 TEXT * ", 20, "599"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransmitRun run;
    loadBuffers();
    CellGrid atStart{}, held{};
    run.at(15, [&] { atStart = console().snapshot(); });
    run.sim.input.scriptMouse(20, mouseX(c.column), mouseY(c.row), right);
    std::string title, text;
    run.at(30, [&] {
      title = rowText(c.titleRow, 1, 48);
      text = trimmed(rowText(c.textRow, 2, 47));
      EXPECT_TRUE(station().viewOpen);
    });
    run.sim.input.scriptMouse(40, mouseX(c.column), mouseY(c.row), 0);
    run.at(41, [&] {
      EXPECT_FALSE(station().viewOpen);
      held = console().snapshot();
    });
    run.run(50);
    EXPECT_NE(title.find(c.title), std::string::npos) << title;
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(held == atStart) << "letting go puts the screen back";
  }
}

// The tick opens and closes the views in its handler: with the right button
// held over a box, then let go, and again, it allocates nothing.
TEST(MousePick, TheTickAllocatesNothingForItsViews) {
  TransmitRun run;
  loadBuffers();
  static auto countedTick = [] {
    countingAllocations = true;
    tickHandler();
    countingAllocations = false;
  };
  run.at(15, [&] {
    allocationsCounted = 0;
    run.sim.timer.setInterruptVector(8, [] { countedTick(); });
  });
  for (std::uint64_t t : {20, 40}) {
    run.sim.input.scriptMouse(t, mouseX(8), mouseY(19), right);  // the view of F2
    run.sim.input.scriptMouse(t + 10, mouseX(8), mouseY(19), 0);
  }
  bool viewed = false;
  run.at(45, [&] { viewed = station().viewOpen; });
  run.at(60, [&] { run.sim.timer.setInterruptVector(8, &tickHandler); });
  run.run(70);
  EXPECT_TRUE(viewed);
  EXPECT_EQ(allocationsCounted.load(), 0);
}

TEST(MousePick, PicksThatDoNothing) {
  struct Case {
    const char* what;
    int column, row, buttons;
  };
  const Case cases[] = {
      {"right on an empty box", 19, 20, right},
      {"right on an empty macro slot", 12, 22, right},
      {"both buttons on a box", 7, 20, both},
      {"the middle button on a box", 7, 20, middle},
      {"left on the frame row above the boxes", 7, 18, left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransmitRun run;
    loadBuffers();
    CellGrid atStart{};
    run.at(15, [&] { atStart = console().snapshot(); });
    run.sim.input.scriptMouse(20, mouseX(c.column), mouseY(c.row), c.buttons);
    run.run(60);
    EXPECT_FALSE(station().viewOpen);
    EXPECT_TRUE(station().txText.empty());
    EXPECT_TRUE(run.keying().empty());
    EXPECT_TRUE(console().snapshot() == atStart);
  }
}

TEST(MousePick, TheRightButtonStopsSending) {
  struct Case {
    int buttons;
    bool view;
  };
  // Right alone over a filled box: the stop, then its view on the same tick;
  // both buttons: the stop, and no pick.
  for (const Case c : {Case{right, true}, Case{both, false}}) {
    SCOPED_TRACE(c.buttons);
    TransmitRun run;
    loadBuffers();
    run.type(20, "TTT");
    run.sim.input.scriptMouse(30, mouseX(7), mouseY(20), c.buttons);
    bool viewAt30 = false;
    run.at(30, [&] { viewAt30 = station().viewOpen; });
    run.run(60);
    EXPECT_EQ(run.keying(), std::vector<int>{9}) << "released on the tick the button is seen";
    EXPECT_TRUE(station().txText.empty());
    EXPECT_EQ(viewAt30, c.view);
  }
}

TEST(MousePick, ForegroundPopupsCloseAnOpenViewFirst) {
  TransmitRun run;
  loadBuffers();
  CellGrid atStart{};
  run.at(5, [&] { atStart = console().snapshot(); });
  run.sim.input.scriptMouse(20, mouseX(7), mouseY(20), right);  // the view of F2, held
  run.press(30, {key::Up});                                     // closes and reopens TRANSMIT
  run.type(40, "E");  // echoed in the TRANSMIT window, not in the view
  std::string echo, viewTitle;
  run.at(45, [&] {
    echo = trimmed(TransmitRun::transmitRow(1));
    viewTitle = rowText(9, 1, 48);
  });
  run.press(50, {key::AltH});  // the keyboard help over it
  run.press(60, {key::Esc});
  run.sim.input.scriptMouse(70, mouseX(7), mouseY(20), 0);
  run.press(80, {key::Esc});  // leaves
  run.run(100);
  EXPECT_EQ(echo, "E");
  EXPECT_NE(viewTitle.find("BUFFER-2"), std::string::npos) << "the right button held: the view came back";
  EXPECT_EQ(station().popupTop, nullptr);
  EXPECT_FALSE(station().viewOpen);
  // The boxes under the views are as before (the traces above them have
  // moved on since the station went back to receiving).
  const CellGrid now = console().snapshot();
  for (int row = 8; row < 22; ++row)
    for (int col = 0; col < screenColumns; ++col)
      ASSERT_TRUE(now.at(col, row) == atStart.at(col, row)) << "column " << col + 1 << " row " << row + 1;
}

}  // namespace
}  // namespace skedola

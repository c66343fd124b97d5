// Start-up, the tick and shutdown on the simulated machine.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "platform/SerialRegisters.h"
#include "station/Station.h"
#include "support/Screen.h"
#include "support/StationRun.h"

namespace skedola {
namespace {

using test::StationRun;
namespace key = test::key;

// I/O base addresses of the four serial ports. The tests reach the modem control register at base
// + 4, where bit 0 is DTR and bit 1 is RTS.
constexpr std::uint16_t com1 = 0x3F8, com2 = 0x2F8, com3 = 0x3E8, com4 = 0x2E8;
// Bit 4 of the modem status register: 1 << 4 = 0x10, the same bit number that receiveLineBit()
// returns for CTS.
constexpr std::uint8_t cts = 0x10;

// Start-up run directly, the help dismissed at tick 0, so that a test can
// drive the tick itself with sim.advance.
class StartedStation : public ::testing::Test {
 protected:
  // The order matters: the machine must exist before its vector is read, and Esc must be queued
  // before startUp, which holds the help on the screen until a key comes.
  void start(int ports = 4, bool mouse = true) {
    if (station_) releaseMachine();  // a second start in one test
    // make_unique builds the new run before the assignment destroys the old one, so for a moment
    // two StationRun objects exist.
    station_ = std::make_unique<StationRun>(ports);
    sim().input.mousePresent = mouse;
    // Read before startUp puts tickHandler into vector 8; the saved value is what oldTimerVector
    // is compared with.
    biosHandler = sim().timer.getInterruptVector(8);
    station_->press(0, {key::Esc});
    startUp();
  }
  // Google Test calls this after a failed ASSERT too, so the timer and the keys are released
  // however the test body ended.
  void TearDown() override {
    if (station_) releaseMachine();
  }
  SimMachine& sim() { return station_->sim; }

  // Ticks after which the sampler ran (it sets the count back to 0).
  std::vector<std::uint64_t> sampleTicks(std::uint64_t ticks) {
    // Tick numbers are relative to the call: with now() at 30, a sample on tick 40 is recorded as
    // 10. A count that merely stands at 0 would be recorded on every tick, so callers outside
    // Receive first move it off 0.
    std::vector<std::uint64_t> out;
    const std::uint64_t from = sim().now();
    sim().timer.afterTick = [&](std::uint64_t t) {
      if (station().sampleTickCount == 0) out.push_back(t - from);
    };
    sim().advance(ticks);
    // The hook holds references to the locals out and from, so it has to be gone before they are.
    sim().timer.afterTick = nullptr;
    return out;
  }

  std::unique_ptr<StationRun> station_;
  InterruptHandler biosHandler = nullptr;
};

// No file is put on the simulated disk, so every value checked here comes from start-up itself.
// The four ports matter too: with fewer, the default COM3 or COM2 would be reported as 0.
TEST_F(StartedStation, StartUpWithoutConfigurationFileSetsEveryDefault) {
  start();
  const StationState& s = station();

  EXPECT_EQ(receivePort(), 3);
  EXPECT_EQ(transmitPort(), 2);
  EXPECT_EQ(receiveLineBit(), 4);
  EXPECT_EQ(receiveLineName(), "CTS");
  EXPECT_EQ(s.mode, OperatingMode::Receive);
  EXPECT_EQ(s.samplePeriod, 10);
  EXPECT_EQ(s.wordSeparation, 7);
  EXPECT_TRUE(s.autoSync);
  EXPECT_TRUE(s.fastSync);
  EXPECT_EQ(s.patternIndex, 1);
  EXPECT_EQ(s.syncHistoryIndex, 1);

  EXPECT_EQ(s.txSpeed, 70);
  // The dash and the letter gap are three dots, 3 * 14 = 42, while the gap between elements is 10
  // ticks, shorter than a dot.
  EXPECT_EQ(s.dotTicks, 14);
  EXPECT_EQ(s.dashTicks, 42);
  EXPECT_EQ(s.elementGapTicks, 10);
  EXPECT_EQ(s.letterGapTicks, 42);
  EXPECT_TRUE(s.txText.empty());

  for (int i = 1; i <= 15; ++i) EXPECT_EQ(s.macros[i], i == 2 ? "599" : "") << "macro " << i;
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(s.correspondent[i].empty());
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(s.buffers[i].empty());
  EXPECT_TRUE(s.bufferFileName.empty());
  EXPECT_TRUE(s.macroFileName.empty());
  EXPECT_FALSE(s.testMode);
  EXPECT_FALSE(s.quitRequested);
  EXPECT_FALSE(s.configChanged);
  EXPECT_FALSE(s.viewOpen);

  EXPECT_TRUE(s.mousePresent);
  EXPECT_EQ(sim().input.xRange, std::make_pair(0, 376));
  EXPECT_EQ(sim().input.yRange, std::make_pair(138, 168));
  EXPECT_FALSE(console().cursorVisible());

  EXPECT_EQ(s.oldTimerVector, biosHandler);
  EXPECT_EQ(sim().timer.getInterruptVector(8), &tickHandler);
  // The faster divisor and the tick divider belong together: 4369 * 15 = 65535, the divisor that
  // shutdown restores. Passing on every fifteenth tick therefore keeps the old handler at its
  // former pace; changing one number alone would shift it.
  EXPECT_EQ(sim().timer.divisor(), 4369);
  EXPECT_EQ(s.biosTickDivider, 15);
  EXPECT_EQ(s.biosTickCount, 0);
}

TEST_F(StartedStation, StatusLineAndConfigLineAfterStartUp) {
  start();
  using test::rowText;
  // rowText takes a row, then the first and last column, both included: columns 3 to 11 are the
  // nine characters of the speed field. The values shown are the defaults from the test above.
  EXPECT_EQ(rowText(24, 3, 11), "SPEED: 70");
  EXPECT_EQ(rowText(24, 15, 29), "SYNCHRO: AUTO F");
  EXPECT_EQ(rowText(24, 32, 43), "RX: COM3/CTS");
  EXPECT_EQ(rowText(24, 48, 59), "WORD-SEP:  7");
  EXPECT_EQ(rowText(24, 63, 74), "TX:  70/COM2");
  EXPECT_EQ(rowText(22, 51, 69), "CONFIG  FILE:  none");
}

TEST(StationStartUp, ConfigurationFileIsNamedAndReadBeforeTheHelp) {
  StationRun run;
  run.sim.files.put("SKEDOLA.CFG", "RXPORT1\r\nTXPORT4\r\nDSR\r\n");
  // Esc comes at tick 10, so the hook at tick 5 looks at the screen while the help is still
  // waiting.
  run.press(10, {key::Esc});
  bool helpShown = false;
  run.sim.timer.afterTick = [&](std::uint64_t t) {
    if (t == 5) helpShown = test::rowText(2, 32, 44) == "    RECEIVER:";
  };
  run.run(20);
  EXPECT_TRUE(helpShown);
  EXPECT_EQ(test::rowText(22, 51, 76), "CONFIG  FILE:  SKEDOLA.CFG");  // covers the whole of "none"
  EXPECT_EQ(receivePort(), 1);
  EXPECT_EQ(transmitPort(), 4);
  EXPECT_EQ(receiveLineBit(), 5);
  // Choices taken from the file are not counted as changes made by the user.
  EXPECT_FALSE(station().configChanged);
}

TEST_F(StartedStation, NoMouseDriverIsRecordedAndRangesAreSetAllTheSame) {
  start(4, false);
  EXPECT_FALSE(station().mousePresent);
  EXPECT_EQ(sim().input.xRange, std::make_pair(0, 376));
}

TEST_F(StartedStation, PortTablesHoldTheReportedPortsUpToFour) {
  struct Case {
    int reported;
    // Indexed by COM number, with element 0 as filler. The test compares only whether an entry is
    // zero.
    std::array<std::uint16_t, 5> bases;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0}},
      {2, {0, com1, com2, 0, 0}},
      {4, {0, com1, com2, com3, com4}},
      {6, {0, com1, com2, com3, com4}},
  };
  // Each case starts a fresh machine. With two ports reported, the default receive port COM3
  // becomes 0 while the default transmit port COM2 stays 2; six reported ports give the same
  // result as four.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    start(c.reported);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(comPresent(n), c.bases[n] != 0) << "COM" << n;
    EXPECT_EQ(receivePort(), c.bases[3] ? 3 : 0);
    EXPECT_EQ(transmitPort(), c.bases[2] ? 2 : 0);
  }
}

TEST_F(StartedStation, AbsentReceivePortIsNeverReadAndCountsAsSpace) {
  start(2);
  ASSERT_EQ(receivePort(), 0);
  // 205 ticks at a sample period of 10 make 20 samples with 5 ticks left over, which is the count
  // expected below.
  sim().advance(205);
  EXPECT_EQ(sim().serial.accesses(), 0u);
  EXPECT_EQ(station().sampleTickCount, 5);  // the cadence goes on, sampling space
  EXPECT_EQ(station().markRun, 0);
}

TEST_F(StartedStation, SavedHandlerRunsEveryFifteenthTickInEveryMode) {
  start();
  std::vector<std::uint64_t> chained;
  // The count is taken after start-up, so the first difference seen belongs to a tick driven by
  // this test.
  std::uint64_t seen = sim().timer.biosTicks();
  const std::uint64_t from = sim().now();
  sim().timer.afterTick = [&](std::uint64_t t) {
    const std::uint64_t now = sim().timer.biosTicks();
    EXPECT_LE(now - seen, 1u) << "tick " << t;
    if (now != seen) chained.push_back(t - from);
    seen = now;
  };
  // The three stretches of 45, 15 and 30 ticks cover Receive, Transmit and Idle. The multiples of
  // 15 must run on across both mode changes, so the divider may not restart with the mode.
  sim().advance(45);
  station().mode = OperatingMode::Transmit;
  sim().advance(15);
  station().mode = OperatingMode::Idle;
  sim().advance(30);
  EXPECT_EQ(chained, (std::vector<std::uint64_t>{15, 30, 45, 60, 75, 90}));
  // Exactly one acknowledgement for each of the 90 ticks, including the six passed to the old
  // handler, which must not be acknowledged twice.
  EXPECT_EQ(sim().timer.eoiCount(), 90u);  // every tick acknowledged
}

TEST_F(StartedStation, SamplesFallOnEverySamplePeriodthTick) {
  start();
  EXPECT_EQ(sampleTicks(30), (std::vector<std::uint64_t>{10, 20, 30}));

  // Lowered below the count already reached: the sample comes at once.
  sim().advance(8);
  // The count stands at 8 and the period is now 5. The next tick makes it 9, which must already
  // count as due; a test for equality would run past 5. After that sample at tick 1 the next ones
  // follow at 6 and 11.
  station().samplePeriod = 5;
  EXPECT_EQ(sampleTicks(11), (std::vector<std::uint64_t>{1, 6, 11}));
}

TEST_F(StartedStation, SampleCountStandsStillOutsideReceive) {
  for (OperatingMode mode : {OperatingMode::Transmit, OperatingMode::Idle}) {
    SCOPED_TRACE(static_cast<int>(mode));
    start();
    // Moves the count to 6. Left at 0, it would make sampleTicks report every tick of the
    // standstill.
    sim().advance(6);
    station().mode = mode;
    const std::uint64_t accesses = sim().serial.accesses();
    EXPECT_TRUE(sampleTicks(40).empty());
    EXPECT_EQ(station().sampleTickCount, 6);
    EXPECT_EQ(sim().serial.accesses(), accesses);  // the line is not read
    station().mode = OperatingMode::Receive;
    // Sampling resumes from the kept count: 10 - 6 = 4 ticks to the next sample.
    EXPECT_EQ(sampleTicks(10), (std::vector<std::uint64_t>{4}));
  }
}

TEST_F(StartedStation, TickPutsBackTheConsoleStateItFound) {
  start();
  sim().serial.port(3).status = cts;  // marks: the sampler draws on every sample
  // A one-line window, a cursor inside it and an attribute of its own, so that a tick which failed
  // to restore any of them would show in the comparison. gotoXY counts from the window's corner.
  setWindow(4, 24, 78, 24);
  gotoXY(10, 1);
  console().setTextAttr(0x1E);
  const ConsoleState before = console().saveState();
  const std::string traceBefore = test::rowText(2, 4, 76);

  // Five sample periods, enough for the sampler to draw in row 2 several times.
  sim().advance(50);

  const ConsoleState after = console().saveState();
  EXPECT_NE(test::rowText(2, 4, 76), traceBefore);  // the tick did write
  EXPECT_EQ(after.windowMinX, before.windowMinX);
  EXPECT_EQ(after.windowMinY, before.windowMinY);
  EXPECT_EQ(after.windowMaxX, before.windowMaxX);
  EXPECT_EQ(after.windowMaxY, before.windowMaxY);
  EXPECT_EQ(after.cursorX, before.cursorX);
  EXPECT_EQ(after.cursorY, before.cursorY);
  EXPECT_EQ(after.attr, before.attr);
}

TEST_F(StartedStation, RightButtonStopsSendingAndItsReleaseClosesTheView) {
  // The same script runs with and without a mouse driver; without one, neither the sending nor the
  // screen may react to it.
  for (bool mouse : {true, false}) {
    SCOPED_TRACE(mouse ? "mouse" : "no mouse driver");
    start(4, mouse);
    StationState& s = station();
    s.buffers[1] = "CQ";
    s.bufferCount = 1;
    {
      // The tick works on txText as well, so the text is replaced inside a guard whose scope ends
      // before Transmit is switched on.
      InterruptGuard guard;
      s.txText = "PARIS";
    }
    s.mode = OperatingMode::Transmit;
    sim().advance(20);
    // The first dot and its gap take 14 + 10 = 24 ticks, so after 20 ticks even the first letter
    // is unfinished.
    ASSERT_FALSE(s.txText.empty());
    const CellGrid before = console().snapshot();

    constexpr int overBufferOne = 8, bufferRow = 152;
    // The last argument is the button mask, with 2 for the right button. The event is set for the
    // next tick, so a single advance is enough for it to be seen.
    sim().input.scriptMouse(sim().now() + 1, overBufferOne, bufferRow, 2);
    sim().advance(1);
    EXPECT_EQ(s.txText.empty(), mouse);
    if (mouse) {
      EXPECT_EQ(sim().serial.port(2).control, 0);  // key up at once
    }
    EXPECT_EQ(s.viewOpen, mouse);  // the held button then shows the buffer

    sim().input.scriptMouse(sim().now() + 1, overBufferOne, bufferRow, 0);
    sim().advance(1);
    EXPECT_FALSE(s.viewOpen);
    // Compares the area the view covered with the snapshot taken before it opened. at() counts
    // columns and rows from 0, hence row - 1.
    for (int row = 9; row <= 18; ++row)
      for (int col = 0; col < 48; ++col)
        EXPECT_EQ(console().snapshot().at(col, row - 1), before.at(col, row - 1));
  }
}

// --- whole runs -------------------------------------------------------------

TEST(StationRunTest, TickStartsOnlyAfterTheHelpKey) {
  StationRun run;
  run.press(100, {key::Esc});
  std::vector<std::uint64_t> samples, chained;
  std::uint64_t bios = 0;
  run.sim.timer.afterTick = [&](std::uint64_t t) {
    if (t <= 100) {
      EXPECT_NE(run.sim.timer.getInterruptVector(8), &tickHandler) << "tick " << t;
      return;
    }
    if (station().sampleTickCount == 0) samples.push_back(t);
    if (run.sim.timer.biosTicks() != bios) chained.push_back(t);
    bios = run.sim.timer.biosTicks();
  };
  // run returns false when its ticks are used up before the program ends. Counting starts at tick
  // 100, where the help closes: samples follow at 100 + 10, 20 and 30, chained ticks at 100 + 15
  // and 30.
  EXPECT_FALSE(run.run(135));
  EXPECT_EQ(samples, (std::vector<std::uint64_t>{110, 120, 130}));
  EXPECT_EQ(chained, (std::vector<std::uint64_t>{115, 130}));
}

TEST(StationRunTest, ExitPutsTheMachineBackAsFound) {
  StationRun run;
  const InterruptHandler bios = run.sim.timer.getInterruptVector(8);
  run.press(0, {key::Esc});
  run.press(10, {key::AltT});  // DTR up on the receive port
  // Esc asks to leave and the y confirms it, so this run ends by itself and run returns true.
  run.press(50, {key::Esc, key::plain('y')});
  ASSERT_TRUE(run.run());

  EXPECT_EQ(run.sim.timer.divisor(), 65535);
  EXPECT_EQ(run.sim.timer.getInterruptVector(8), bios);
  const auto& rx = run.sim.serial.port(3);
  // Shows that the port was written to at all; without this, a DTR bit that had never been raised
  // would pass the next check.
  ASSERT_FALSE(rx.writes.empty());
  EXPECT_EQ(rx.control & 1, 0);
  EXPECT_EQ(run.sim.serial.port(2).control, 0);  // key up

  // The farewell has 18 characters, and 62 blanks fill the row to 80.
  EXPECT_EQ(test::rowText(1), "73 de Vek - QZ9QZ!" + std::string(62, ' '));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(test::rowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(test::attrAt(1, 1), 7);
  // Screen cursor positions count from 0, so y = 1 and x = 0 are the start of the second row.
  EXPECT_EQ(console().screenCursorY(), 1);  // the line was ended
  EXPECT_EQ(console().screenCursorX(), 0);
  EXPECT_TRUE(console().cursorVisible());
  EXPECT_EQ(run.sim.input.xRange, std::make_pair(0, 632));
  EXPECT_EQ(run.sim.input.yRange, std::make_pair(0, 198));
  EXPECT_FALSE(run.sim.input.pointerShown);

  const std::uint64_t acknowledged = run.sim.timer.eoiCount();
  run.sim.advance(100);
  EXPECT_EQ(run.sim.timer.eoiCount(), acknowledged);  // the tick is gone
}

TEST(StationRunTest, AnyOtherEndStillReleasesTheKeysAndTheTimer) {
  enum End { inputUsedUp, fatalError, outOfMemory };
  for (End end : {inputUsedUp, fatalError, outOfMemory}) {
    SCOPED_TRACE(end == inputUsedUp ? "input used up" : end == fatalError ? "fatal error" : "out of memory");
    StationRun run;
    const InterruptHandler bios = run.sim.timer.getInterruptVector(8);
    run.press(0, {key::Esc});
    run.press(10, {key::AltT});
    // The hook puts COM2's DTR up at tick 40 and, in two of the cases, throws at tick 60. The
    // exception thus starts inside a tick and has to pass through run, which must release the
    // machine on the way out.
    run.sim.timer.afterTick = [&](std::uint64_t t) {
      if (t == 40) {  // key down in the middle of sending
        station().mode = OperatingMode::Transmit;
        writeModemControl(com2 + 4, 1);
      }
      if (end == fatalError && t == 60) throw FatalError("disk gone");
      if (end == outOfMemory && t == 60) throw std::bad_alloc();
    };
    if (end == fatalError)
      EXPECT_THROW(run.run(80), FatalError);
    else if (end == outOfMemory)
      EXPECT_THROW(run.run(80), std::bad_alloc);
    else
      EXPECT_FALSE(run.run(80));
    // Removed so that no later tick can run the throwing hook.
    run.sim.timer.afterTick = nullptr;

    EXPECT_EQ(run.sim.serial.port(2).control, 0);
    EXPECT_EQ(run.sim.serial.port(3).control & 1, 0);
    EXPECT_EQ(run.sim.timer.getInterruptVector(8), bios);
    EXPECT_EQ(run.sim.timer.divisor(), 65535);
    EXPECT_FALSE(run.sim.speaker.on());
  }
}

TEST(StationRunTest, ReleaseAllKeysDropsDtrAndRtsAndStopsTheTick) {
  StationRun run;
  run.press(0, {key::Esc});
  // start-up is called without run, so this test has to call releaseMachine itself at the end.
  startUp();
  // 3 sets DTR and RTS together. On the transmit port both must go, giving 0; on the receive port
  // RTS stays, giving 2.
  writeModemControl(com2 + 4, 3);
  writeModemControl(com3 + 4, 3);
  station().mode = OperatingMode::Transmit;
  releaseAllKeys();
  EXPECT_EQ(run.sim.serial.port(2).control, 0);
  EXPECT_EQ(run.sim.serial.port(3).control, 2);  // only DTR, as shutdown leaves it
  EXPECT_EQ(station().mode, OperatingMode::Idle);
  releaseMachine();
}

}  // namespace
}  // namespace skedola

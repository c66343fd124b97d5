// The files through the whole station: choices saved at exit come back at
// the next start, and a save that fails is told before the station quits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "support/Screen.h"
#include "support/StationRun.h"

namespace skedola {
namespace {

using namespace test::key;
using test::StationRun;

void putFiles(SimFileSystem& files) {
  files.put("private.mac", "TNX FER QSO\r\n");
  files.put("Contest.buf", "!1\r\nCQ TEST\r\n");
}

TEST(StationFiles, ChoicesSavedAtExitComeBackAtTheNextStart) {
  std::string saved;
  {
    StationRun run;
    putFiles(run.sim.files);
    run.press(1, {Space});
    run.press(10, {alt(6)});  // receive line DSR
    run.press(20, {AltM, Enter});
    run.press(30, {AltB, Enter});
    run.press(40, {Esc, plain('Y'), plain('Y')});
    ASSERT_TRUE(run.run(1000));
    ASSERT_NE(run.sim.files.get("SKEDOLA.CFG"), nullptr);
    saved = *run.sim.files.get("SKEDOLA.CFG");
  }
  EXPECT_EQ(saved, "RXPORT3\r\nTXPORT2\r\nDSR\r\nprivate.mac\r\nContest.buf\r\n");

  StationRun run;
  putFiles(run.sim.files);
  run.sim.files.put("SKEDOLA.CFG", saved);
  std::string statusAtStart;  // once the start-up help is gone
  run.sim.timer.afterTick = [&](std::uint64_t tick) {
    if (tick == 8) statusAtStart = test::rowText(24, 32, 44);
  };
  run.press(5, {Space});
  run.press(10, {Esc, plain('Y')});
  ASSERT_TRUE(run.run(1000));
  const StationState& s = station();
  EXPECT_EQ(receiveLineBit(), 5);  // "private.mac" does not select RI
  EXPECT_EQ(s.macroFileName, "private.mac");
  EXPECT_EQ(s.macros[4], "TNX FER QSO");
  EXPECT_EQ(s.bufferFileName, "Contest.buf");
  EXPECT_EQ(s.buffers[1], "CQ TEST");
  EXPECT_EQ(*run.sim.files.get("SKEDOLA.CFG"), saved);  // nothing changed: not written again
  EXPECT_EQ(statusAtStart, "RX: COM3/DSR ");
}

TEST(StationFiles, ASaveThatFailsIsToldAndTheStationQuits) {
  StationRun run;
  run.sim.files.put("SKEDOLA.CFG", "RXPORT3\r\n");
  run.sim.files.unwritable.insert("SKEDOLA.CFG");
  std::vector<std::string> screens;
  run.sim.timer.afterTick = [&](std::uint64_t) { screens.push_back(test::screenText()); };
  run.press(1, {Space});
  run.press(10, {alt(7)});
  run.press(20, {Esc, plain('Y')});
  run.press(30, {Enter});
  run.press(40, {Space});
  ASSERT_TRUE(run.run(1000));
  bool told = false;
  for (const std::string& screen : screens)
    told = told || screen.find("Cannot write SKEDOLA.CFG: Permission denied") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_EQ(*run.sim.files.get("SKEDOLA.CFG"), "RXPORT3\r\n");
}

}  // namespace
}  // namespace skedola

// Faults the storms and the fuzzers found, each kept as the run that shows it.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/StationState.h"
#include "support/StationRun.h"

namespace skedola {
namespace {

using namespace test::key;
using test::StationRun;

int dtr(StationRun& run, int n) { return run.sim.serial.port(n).control & 1; }

// Test mode raises DTR on the receive port. Choosing another receive port
// while test mode is on must not leave DTR raised on the port left behind,
// where it would key whatever hangs on it with no marker on the screen.
// Test mode's DTR now moves with the receive port; found by InputStorm.
TEST(SafetyRegression, TestModeLeavesNoPortKeyed) {
  StationRun run;
  int afterMove = -1;
  int keyedAfterTest = 0;  // ports with DTR up once test mode is off
  run.sim.timer.afterTick = [&](std::uint64_t tick) {
    if (tick == 35) afterMove = dtr(run, 1);
    if (tick == 45)
      for (int n = 1; n <= 4; ++n) keyedAfterTest += dtr(run, n);
  };
  run.press(1, {Space});
  run.press(10, {alt(1)});  // receive on COM1
  run.press(20, {AltT});    // test mode: DTR up on COM1
  run.press(30, {alt(3)});  // receive on COM3
  run.press(40, {AltT});    // test mode off
  run.press(50, {Esc, plain('Y'), plain('N')});
  ASSERT_TRUE(run.run(60));
  EXPECT_EQ(afterMove, 0) << "COM1 still keyed after the receive port moved away";
  EXPECT_EQ(keyedAfterTest, 0) << "a port keyed after test mode ended";
}

}  // namespace
}  // namespace skedola

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/Gate.h"
#include "platform/linux/LinuxTimer.h"

namespace skedola {
namespace {

TEST(TickArithmeticTest, DeadlinesAreExactAndDoNotDrift) {
  EXPECT_EQ(tickDeadlineNs(0, stationDivisor), 0);
  EXPECT_EQ(tickDeadlineNs(1, stationDivisor), 3'661'637);  // 4369 / 1193182 s, cut to the ns
  // 1193182 ticks of 4369 clocks are exactly 4369 s: no error adds up.
  EXPECT_EQ(tickDeadlineNs(timerClockHz, stationDivisor), 4369LL * 1'000'000'000);
  // 50 days of ticks, far past where n * divisor * 1e9 would overflow.
  EXPECT_EQ(tickDeadlineNs(1000 * timerClockHz, stationDivisor), 1000LL * 4369 * 1'000'000'000);
  for (std::uint64_t n : {1ULL, 2ULL, 273ULL, 1'000'000ULL, 123'456'789ULL}) {
    std::int64_t step = tickDeadlineNs(n + 1, stationDivisor) - tickDeadlineNs(n, stationDivisor);
    EXPECT_TRUE(step == 3'661'637 || step == 3'661'638) << n;
  }
}

TEST(TickArithmeticTest, ALateTickRunsOnceAStallSkipsToTheNextDeadline) {
  const std::int64_t t5 = tickDeadlineNs(5, stationDivisor), t6 = tickDeadlineNs(6, stationDivisor);
  EXPECT_EQ(resumeTick(5, t5 - 1000, stationDivisor), 5u);  // early: wait for it
  EXPECT_EQ(resumeTick(5, t5 + 10, stationDivisor), 5u);    // a little late: run it now
  EXPECT_EQ(resumeTick(5, t6, stationDivisor), 5u);         // up to a period late still runs
  // Descheduled for a second: no burst, the next deadline still ahead.
  const std::int64_t later = tickDeadlineNs(5, stationDivisor) + 1'000'000'000;
  std::uint64_t n = resumeTick(5, later, stationDivisor);
  EXPECT_GT(tickDeadlineNs(n, stationDivisor), later);
  EXPECT_LE(tickDeadlineNs(n - 1, stationDivisor), later);
  EXPECT_EQ(resumeTick(5, tickDeadlineNs(9, stationDivisor), stationDivisor),
            10u);  // exactly on 9: 9 has passed
}

// Waits, without asserting any time, until `done` or a generous limit.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

std::atomic<int> handlerRuns{0};
std::atomic<bool> gateWasHeld{true};
std::atomic<bool> throwNext{false};

void countingHandler() {
  // The gate is recursive: only another thread can tell whether it is held.
  bool free = false;
  std::thread probe([&] {
    if (interruptGate().try_lock()) {
      free = true;
      interruptGate().unlock();
    }
  });
  probe.join();
  if (free) gateWasHeld = false;
  ++handlerRuns;
  if (throwNext.exchange(false)) throw std::runtime_error("handler failed");
}

TEST(LinuxTimerTest, TicksRunVector8UnderTheGateUntilStopped) {
  LinuxTimer timer;
  handlerRuns = 0;
  gateWasHeld = true;
  // The machine's own handler keeps its time of day until the station's is in.
  timer.setTimerDivisor(stationDivisor);
  ASSERT_TRUE(eventually([&] { return timer.biosTicks() >= 3; }));
  InterruptHandler bios = timer.getInterruptVector(8);
  timer.setInterruptVector(8, &countingHandler);
  ASSERT_TRUE(eventually([&] { return handlerRuns >= 5; }));
  EXPECT_TRUE(gateWasHeld);
  EXPECT_TRUE(timer.running());

  timer.setTimerDivisor(stopDivisor);
  EXPECT_FALSE(timer.running());
  const std::uint64_t ticks = timer.tickCount();
  const int runs = handlerRuns;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(timer.tickCount(), ticks);  // stopped means stopped
  EXPECT_EQ(handlerRuns, runs);
  EXPECT_EQ(static_cast<std::uint64_t>(runs) + timer.biosTicks(), ticks);  // one handler a tick
  timer.setInterruptVector(8, bios);
}

TEST(LinuxTimerTest, StoppingWhileHoldingTheGateDoesNotDeadlock) {
  LinuxTimer timer;
  timer.setTimerDivisor(stationDivisor);
  ASSERT_TRUE(eventually([&] { return timer.tickCount() >= 2; }));
  {
    InterruptGuard guard;  // as the station's shutdown gives the timer back
    timer.setTimerDivisor(stopDivisor);
  }
  EXPECT_FALSE(timer.running());
  timer.setTimerDivisor(stationDivisor);  // and it can start again
  const std::uint64_t before = timer.tickCount();
  EXPECT_TRUE(eventually([&] { return timer.tickCount() > before; }));
}

TEST(LinuxTimerTest, AThrowingHandlerStopsTheTickAndReportsIt) {
  LinuxTimer timer;
  std::string reported;
  std::atomic<bool> faulted{false};
  timer.onFault = [&](const std::string& reason) {
    reported = reason;
    faulted = true;
  };
  throwNext = true;
  timer.setInterruptVector(8, &countingHandler);
  timer.setTimerDivisor(stationDivisor);
  ASSERT_TRUE(eventually([&] { return faulted.load(); }));
  EXPECT_EQ(reported, "handler failed");
  EXPECT_TRUE(eventually([&] { return !timer.running(); }));
  timer.stop();
}

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::array<std::atomic<std::int64_t>, 4096> runTimes;
std::atomic<int> timedRuns{0};
void timedHandler() {
  const int i = timedRuns++;
  if (i < static_cast<int>(runTimes.size())) runTimes[static_cast<std::size_t>(i)] = steadyNs();
}

// The tick held off for a long time (the process descheduled, stopped and
// continued, the gate held): the ticks it missed are not delivered in a
// burst afterwards, it goes on at the next deadline. The keyer counts ticks,
// so an element that spans the stall lasts the stall longer and no more.
TEST(LinuxTimerTest, AStallIsFollowedByNoBurstOfCatchUpTicks) {
  LinuxTimer timer;
  timedRuns = 0;
  timer.setInterruptVector(8, &timedHandler);
  timer.setTimerDivisor(stationDivisor);
  ASSERT_TRUE(eventually([&] { return timedRuns >= 5; }));
  constexpr std::int64_t stallNs = 300'000'000;  // some 80 ticks
  std::int64_t released = 0;
  int runsBefore = 0;
  {
    InterruptGuard guard;
    runsBefore = timedRuns;
    std::this_thread::sleep_for(std::chrono::nanoseconds(stallNs));
    released = steadyNs();
  }
  ASSERT_TRUE(eventually([&] { return timedRuns >= runsBefore + 20; })) << "the tick goes on";
  timer.stop();
  // In the 30 ms after the stall at most the late tick and those whose
  // deadlines fall there (about 8); a catch-up would crowd all 80 in.
  // Load can only make fewer.
  const std::int64_t windowNs = 30'000'000;
  int inWindow = 0;
  for (int i = runsBefore; i < timedRuns && i < static_cast<int>(runTimes.size()); ++i) {
    const std::int64_t t = runTimes[static_cast<std::size_t>(i)];
    EXPECT_GE(t, released) << "a tick ran while the gate was held";
    if (t >= released && t < released + windowNs) ++inWindow;
  }
  EXPECT_LE(inWindow, 20) << "a burst of catch-up ticks";
}

LinuxTimer* quietTimer = nullptr;
std::atomic<std::uint32_t> quietToDeclare{0};
std::atomic<int> quietRuns{0}, runsOffTickThread{0};
std::atomic<std::thread::id> tickThread{};
void quietHandler() {
  ++quietRuns;
  if (tickThread.load() == std::thread::id{}) tickThread = std::this_thread::get_id();
  if (std::this_thread::get_id() != tickThread.load()) ++runsOffTickThread;
  quietTimer->quietTicksAhead(quietToDeclare);
}

// Ticks the handler calls quiet are slept through, but never lost: whoever
// takes the gate first finds every tick due by then run, and after it the
// ticks come at their times again.
TEST(LinuxTimerTest, QuietTicksWaitButEveryTickDueHasRunWhenTheGateIsTaken) {
  LinuxTimer timer;
  quietTimer = &timer;
  quietRuns = runsOffTickThread = 0;
  tickThread = std::thread::id{};
  quietToDeclare = 100'000;  // some six minutes: the sleep ends only by the gate
  timer.setInterruptVector(8, &quietHandler);
  timer.setTimerDivisor(stationDivisor);
  ASSERT_TRUE(eventually([&] { return quietRuns >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // some 16 ticks slept through
  const std::int64_t before = steadyNs();
  std::uint64_t ranUnderGuard = 0;
  {
    InterruptGuard guard;
    ranUnderGuard = timer.tickCount();
    quietToDeclare = 0;
  }
  const std::int64_t due = (before - timer.startNs()) / tickDeadlineNs(1, stationDivisor);
  EXPECT_GE(static_cast<std::int64_t>(ranUnderGuard), due) << "a tick due was not run before the guard";
  EXPECT_GT(runsOffTickThread, 0) << "the guard's thread ran the ticks due";
  const int offBefore = runsOffTickThread;
  ASSERT_TRUE(eventually([&] { return quietRuns >= static_cast<int>(ranUnderGuard) + 10; }))
      << "ticks go on after the guard";
  EXPECT_EQ(runsOffTickThread, offBefore) << "ticks not quiet run on the tick thread";

  // A stop ends a quiet sleep at once (a sleep of six minutes would hang here).
  quietToDeclare = 100'000;
  const int runs = quietRuns;
  ASSERT_TRUE(eventually([&] { return quietRuns > runs; }));
  timer.setTimerDivisor(stopDivisor);
  EXPECT_FALSE(timer.running());
  timer.setInterruptVector(8, nullptr);
  quietTimer = nullptr;
}

// A counted guard inside a console reader's is not the first guard of its
// thread: the ticks waiting stay waiting, as under the reader's alone.
TEST(LinuxTimerTest, AGuardNestedInAConsoleReadRunsNoTicks) {
  LinuxTimer timer;
  quietTimer = &timer;
  quietRuns = runsOffTickThread = 0;
  tickThread = std::thread::id{};
  quietToDeclare = 100'000;
  timer.setInterruptVector(8, &quietHandler);
  timer.setTimerDivisor(stationDivisor);
  ASSERT_TRUE(eventually([&] { return quietRuns >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  {
    InterruptGuard reader{InterruptGuard::ConsoleRead{}};
    InterruptGuard nested;
  }
  EXPECT_EQ(runsOffTickThread, 0);
  { InterruptGuard first; }
  EXPECT_GT(runsOffTickThread, 0) << "a first guard runs them";
  timer.stop();
  timer.setInterruptVector(8, nullptr);
  quietTimer = nullptr;
}

std::atomic<bool> stopReturned{false};
std::atomic<int> runsAfterStop{0};
void slowOffTickHandler() {
  quietHandler();
  if (stopReturned) ++runsAfterStop;
  // Ticks brought up to date by another thread take a while each, so that
  // the stop comes in the middle of them.
  if (std::this_thread::get_id() != tickThread.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Another thread is running due ticks inside the gate when the timer is
// stopped: stop() returns only after the last of them, and a reader with no
// gate never sees the count go back meanwhile.
TEST(LinuxTimerTest, AStopWaitsForTicksRunByAnotherThreadAndTheCountNeverGoesBack) {
  LinuxTimer timer;
  quietTimer = &timer;
  quietRuns = runsOffTickThread = runsAfterStop = 0;
  stopReturned = false;
  tickThread = std::thread::id{};
  quietToDeclare = 100'000;
  timer.setInterruptVector(8, &slowOffTickHandler);
  timer.setTimerDivisor(stationDivisor);
  ASSERT_TRUE(eventually([&] { return quietRuns >= 1; }));

  std::atomic<bool> reading{true};
  std::atomic<int> backwards{0};
  std::thread reader([&] {
    std::uint64_t last = 0;
    while (reading) {
      const std::uint64_t now = timer.tickCount();
      if (now < last) ++backwards;
      last = std::max(last, now);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // some 40 ticks due
  std::thread guard([] { InterruptGuard g; });
  ASSERT_TRUE(eventually([&] { return runsOffTickThread > 0; }));
  timer.stop();
  stopReturned = true;
  guard.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  reading = false;
  reader.join();
  EXPECT_EQ(runsAfterStop, 0) << "a tick ran after stop() returned";
  EXPECT_EQ(backwards, 0) << "the tick count went back";
  timer.setInterruptVector(8, nullptr);
  quietTimer = nullptr;
}

// Work for an idle tick: asked with the gate held, the next tick runs on
// the tick thread once the gate is free, and the deadlines are counted from
// it (the thread's start moves back by less than a period).
TEST(LinuxTimerTest, ATickAskedForNowRunsOnTheTickThreadAndTheDeadlinesFollowIt) {
  LinuxTimer timer;
  quietTimer = &timer;
  quietRuns = runsOffTickThread = 0;
  tickThread = std::thread::id{};
  quietToDeclare = 100'000;  // the tick sleeps until the gate ends it
  timer.setInterruptVector(8, &quietHandler);
  timer.setTimerDivisor(stationDivisor);
  ASSERT_TRUE(eventually([&] { return quietRuns >= 1; }));
  const int runsBefore = quietRuns;
  // A tick whose old deadline came before the thread took the gate moves
  // nothing (it was due anyway): a few tries, as a loaded machine may wake
  // the thread late.
  std::int64_t moved = 0;
  for (int attempt = 0; attempt < 20 && moved == 0; ++attempt) {
    const std::int64_t startBefore = timer.startNs();
    const int runs = quietRuns;
    {
      InterruptGuard guard;
      quietToDeclare = 0;
      timer.tickNow();
    }
    ASSERT_TRUE(eventually([&] { return quietRuns > runs + 1; }));
    moved = timer.startNs() - startBefore;
  }
  EXPECT_LT(moved, 0) << "the tick came before its old deadline";
  EXPECT_GT(moved, -tickDeadlineNs(1, stationDivisor));
  EXPECT_GT(quietRuns, runsBefore);
  const int off = runsOffTickThread;
  ASSERT_TRUE(eventually([&] { return quietRuns >= runsBefore + 10; })) << "ticks go on";
  // The only ticks run off the tick thread are those the guard found due.
  EXPECT_EQ(runsOffTickThread, off);
  timer.stop();
  timer.setInterruptVector(8, nullptr);
  quietTimer = nullptr;
}

}  // namespace
}  // namespace skedola

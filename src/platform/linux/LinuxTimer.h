// The system timer of the Linux machine: a thread that runs vector 8 once
// a period (divisor / 1193182 s) to absolute deadlines on the monotonic
// clock, holding the interrupt gate for the whole handler. Ticks the handler
// calls quiet are slept through: they run together at the next tick that
// does work, or earlier when another thread takes the gate (it runs those
// due itself, and every tick after it runs at its time again).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Machine.h"

namespace skedola {

constexpr std::uint64_t timerClockHz = 1193182;
constexpr std::uint16_t stationDivisor = 4369;
constexpr std::uint16_t stopDivisor = 65535;

// Time [ns] from the start of ticking to deadline n, exact in integers so
// that no error adds up however long the station runs.
std::int64_t tickDeadlineNs(std::uint64_t n, std::uint16_t divisor);
// The tick to wait for next, given that tick `next` is due and `elapsedNs`
// have passed since the start: `next` itself unless it is more than a period
// late; then the first deadline still ahead, so that a stall is not followed
// by a burst of catch-up ticks.
std::uint64_t resumeTick(std::uint64_t next, std::int64_t elapsedNs, std::uint16_t divisor);

// The last tick whose deadline has come `elapsedNs` after the start (0: none).
std::uint64_t lastTickDue(std::int64_t elapsedNs, std::uint16_t divisor);

class LinuxTimer final : public Timer {
 public:
  LinuxTimer();
  ~LinuxTimer() override;
  LinuxTimer(const LinuxTimer&) = delete;
  LinuxTimer& operator=(const LinuxTimer&) = delete;

  InterruptHandler getInterruptVector(int number) override { return vectors_[number & 255].load(); }
  void setInterruptVector(int number, InterruptHandler handler) override { vectors_[number & 255] = handler; }
  // 65535 (and 0) stop the thread and wait for it; any other divisor runs it
  // at that rate.
  void setTimerDivisor(std::uint16_t divisor) override;
  // The ticks run, and those slept through whose time has come: a recorder
  // reading the time between two ticks that work gets it to the tick. It
  // never goes back for a reader; a handler gets the tick it runs.
  std::uint64_t tickCount() override;
  std::uint64_t biosTicks() override { return biosTicks_.load(); }
  void quietTicksAhead(std::uint32_t ticks) override { quietAhead_ = ticks; }
  // The thread wakes, runs the next tick once the gate is free, and counts
  // its deadlines from that tick on.
  void tickNow() override;

  // Stops ticking and waits for the thread, and for any other thread
  // running due ticks: no handler runs after it returns. Safe to call more
  // than once. Called from the tick itself it only asks the thread to end.
  void stop();
  // Stops for good: a divisor loaded afterwards starts nothing (the program
  // is ending, whatever its foreground still does).
  void retire();
  bool running() const { return running_.load(); }
  // The tick thread got real-time scheduling.
  bool realTime() const { return realTime_.load(); }
  // When the running thread began [ns, CLOCK_MONOTONIC]: tick n is due at
  // this plus tickDeadlineNs(n, divisor), moved on by each tickNow(). For
  // measuring how late ticks come.
  std::int64_t startNs() const { return startNs_.load(); }
  // Called on the tick thread, which then stops, when a handler throws.
  std::function<void(const std::string&)> onFault;

 private:
  static void biosHandler();
  static void gateEntered() noexcept;
  void run(std::uint16_t divisor);
  // One tick: vector 8 with the gate held (counted unless `counted`
  // already); false (and `fault` set) when the handler threw.
  bool runHandler(std::string& fault, bool counted = false);
  // Sleeps through the quiet ticks from `next` on, then runs those due;
  // gives the first tick not yet run.
  std::uint64_t sleepQuiet(std::uint64_t next, std::uint32_t quiet, std::int64_t start, std::uint16_t divisor,
                           std::string& fault);
  // Takes the gate in small steps; false when asked to stop meanwhile.
  bool takeGate();
  void wakeSleeper();
  // The ticks run and those due by the clock, as the quiet state says now.
  std::uint64_t dueTicks();
  void stopLocked();
  bool onTickThread() const { return std::this_thread::get_id() == tickThreadId_.load(); }

  std::array<std::atomic<InterruptHandler>, 256> vectors_{};
  std::atomic<std::uint64_t> ticks_{0};
  std::atomic<std::uint64_t> shown_{0};  // the most tickCount() has given
  std::atomic<int> catchingUp_{0};       // threads in gateEntered's catch-up
  std::atomic<std::uint64_t> biosTicks_{0};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> tickNowAsked_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> realTime_{false};
  std::atomic<std::int64_t> startNs_{0};
  std::atomic<std::thread::id> tickThreadId_{};
  std::uint16_t divisor_ = 0;
  // Under the gate: what the handler last said; the quiet ticks [quietNext_,
  // quietEnd_) not run yet while the thread sleeps through them.
  std::uint32_t quietAhead_ = 0;
  // Written under the gate, read by tickCount() from any thread (a signal's
  // handler too): quietSeq_ is odd while they change.
  // `oneRun`: the tick before `next` is counted as run in the same change.
  void setQuiet(std::uint64_t next, std::uint64_t end, bool oneRun = false);
  std::atomic<bool> sleepingQuiet_{false};  // cleared without the gate on a stop
  std::atomic<std::uint32_t> quietSeq_{0};
  std::atomic<std::uint64_t> quietNext_{0}, quietEnd_{0};
  std::atomic<std::int64_t> quietStart_{0};
  std::atomic<std::uint16_t> quietDivisor_{0};
  std::string quietFault_;
  std::atomic<std::uint32_t> sleepWord_{0};  // futex: changed to end the sleep
  bool retired_ = false;                     // under control_
  std::mutex control_;                       // start and stop, one at a time
  std::thread thread_;
  static std::atomic<LinuxTimer*> current_;
};

}  // namespace skedola

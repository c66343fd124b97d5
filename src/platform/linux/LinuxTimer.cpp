#include "platform/linux/LinuxTimer.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

#include "platform/Gate.h"
#include "platform/Pc.h"
#include "platform/linux/CrashGuard.h"

namespace skedola {

namespace {

constexpr std::uint64_t nsPerSecond = 1'000'000'000;

std::int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * static_cast<std::int64_t>(nsPerSecond) + ts.tv_nsec;
}

timespec toTimespec(std::int64_t ns) {
  return {static_cast<time_t>(ns / static_cast<std::int64_t>(nsPerSecond)),
          static_cast<long>(ns % static_cast<std::int64_t>(nsPerSecond))};
}

// Sleeps while *word == seen, until the absolute monotonic time `until`.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::int64_t until) {
  const timespec ts = toTimespec(until);
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen,
          &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWake(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr,
          nullptr, 0);
}

// The priority asked for: above every ordinary thread, far below the
// kernel's own real-time work.
constexpr int tickPriority = 10;

// Set on the thread running a handler (the tick's own, or one that brings
// waiting ticks up to date): it reads the count of the tick it runs.
thread_local bool runningHandler = false;
// Set on a thread inside gateEntered's catch-up: a stop it makes from there
// cannot wait for itself.
thread_local bool catchingUpHere = false;

void nap(long ns) {
  timespec t{0, ns};
  nanosleep(&t, nullptr);
}

}  // namespace

std::int64_t tickDeadlineNs(std::uint64_t n, std::uint16_t divisor) {
  // n * divisor timer clocks; split so the product with 1e9 cannot overflow.
  std::uint64_t clocks = n * divisor;
  std::uint64_t whole = clocks / timerClockHz, part = clocks % timerClockHz;
  return static_cast<std::int64_t>(whole * nsPerSecond + part * nsPerSecond / timerClockHz);
}

std::uint64_t resumeTick(std::uint64_t next, std::int64_t elapsedNs, std::uint16_t divisor) {
  if (elapsedNs <= tickDeadlineNs(next + 1, divisor)) return next;
  // The first n whose deadline lies after elapsedNs.
  using Wide = unsigned __int128;
  auto n = static_cast<std::uint64_t>(static_cast<Wide>(elapsedNs) * timerClockHz /
                                      (static_cast<Wide>(divisor) * nsPerSecond));
  while (n > 0 && tickDeadlineNs(n, divisor) > elapsedNs) --n;
  while (tickDeadlineNs(n, divisor) <= elapsedNs) ++n;
  return n;
}

std::uint64_t lastTickDue(std::int64_t elapsedNs, std::uint16_t divisor) {
  if (elapsedNs <= 0) return 0;
  using Wide = unsigned __int128;
  auto n = static_cast<std::uint64_t>(static_cast<Wide>(elapsedNs) * timerClockHz /
                                      (static_cast<Wide>(divisor) * nsPerSecond));
  while (n > 0 && tickDeadlineNs(n, divisor) > elapsedNs) --n;
  while (tickDeadlineNs(n + 1, divisor) <= elapsedNs) ++n;
  return n;
}

std::atomic<LinuxTimer*> LinuxTimer::current_{nullptr};

LinuxTimer::LinuxTimer() {
  for (auto& v : vectors_) v = nullptr;
  vectors_[8] = &LinuxTimer::biosHandler;
  current_ = this;
  setGateEntryHook(&LinuxTimer::gateEntered);
}

LinuxTimer::~LinuxTimer() {
  stop();
  if (thread_.joinable()) thread_.join();  // a tick that stopped itself
  LinuxTimer* self = this;
  if (current_.compare_exchange_strong(self, nullptr)) setGateEntryHook(nullptr);
}

void LinuxTimer::biosHandler() {
  if (LinuxTimer* t = current_.load()) ++t->biosTicks_;
}

void LinuxTimer::gateEntered() noexcept {
  LinuxTimer* t = current_.load();
  if (!t || !t->sleepingQuiet_.load() || t->onTickThread()) return;
  // Announced before the stop is looked at, and stop() asks for the stop
  // before it waits for none to be announced: either this sees the stop and
  // runs nothing, or the stop waits until these ticks are done.
  t->catchingUp_.fetch_add(1);
  struct Done {
    LinuxTimer* t;
    ~Done() {
      catchingUpHere = false;
      t->catchingUp_.fetch_sub(1);
    }
  } done{t};
  if (t->stopRequested_.load()) return;
  catchingUpHere = true;
  // Whoever takes the gate may change what the ticks would do: those due
  // run now, as they would have, and the rest at their times.
  const std::int64_t now = monotonicNs();
  std::uint64_t next = t->quietNext_, end = t->quietEnd_;
  const std::int64_t start = t->quietStart_;
  const std::uint16_t divisor = t->quietDivisor_;
  while (next < end && start + tickDeadlineNs(next, divisor) <= now && !t->stopRequested_.load()) {
    t->setQuiet(++next, end, true);
    if (!t->runHandler(t->quietFault_, true)) break;
  }
  t->setQuiet(next, next);
  t->wakeSleeper();
}

void LinuxTimer::setQuiet(std::uint64_t next, std::uint64_t end, bool oneRun) {
  quietSeq_.fetch_add(1, std::memory_order_acq_rel);
  if (oneRun) ticks_.fetch_add(1, std::memory_order_relaxed);
  quietNext_.store(next, std::memory_order_relaxed);
  quietEnd_.store(end, std::memory_order_relaxed);
  quietSeq_.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t LinuxTimer::tickCount() {
  // A handler reads the tick it runs, which for one brought up to date is
  // behind the time.
  if (runningHandler) return ticks_.load(std::memory_order_acquire);
  // Any other reader never sees the count go back: the ticks it counted as
  // due by the clock may be run later than it looked (or dropped by a stop).
  const std::uint64_t seen = dueTicks();
  std::uint64_t shown = shown_.load(std::memory_order_relaxed);
  while (shown < seen && !shown_.compare_exchange_weak(shown, seen, std::memory_order_relaxed)) {
  }
  return std::max(shown, seen);
}

std::uint64_t LinuxTimer::dueTicks() {
  // A few tries: a reader that interrupted the writer on its own thread
  // would never see the change end, and takes the ticks run.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::uint32_t seq = quietSeq_.load(std::memory_order_acquire);
    if (seq & 1) continue;
    const std::uint64_t run = ticks_.load(std::memory_order_acquire);
    const bool sleeping = sleepingQuiet_.load(std::memory_order_acquire);
    const std::uint64_t next = quietNext_.load(std::memory_order_relaxed);
    const std::uint64_t end = quietEnd_.load(std::memory_order_relaxed);
    const std::int64_t start = quietStart_.load(std::memory_order_relaxed);
    const std::uint16_t divisor = quietDivisor_.load(std::memory_order_relaxed);
    if (quietSeq_.load(std::memory_order_acquire) != seq) continue;
    if (!sleeping || next >= end || divisor == 0) return run;
    const std::uint64_t dueTo = lastTickDue(monotonicNs() - start, divisor) + 1;
    return run + (std::min(std::max(dueTo, next), end) - next);
  }
  return ticks_.load();
}

void LinuxTimer::tickNow() {
  if (!running_.load() || onTickThread()) return;
  tickNowAsked_.store(true);
  wakeSleeper();
}

void LinuxTimer::wakeSleeper() {
  sleepWord_.fetch_add(1, std::memory_order_release);
  futexWake(sleepWord_);
}

bool LinuxTimer::runHandler(std::string& fault, bool counted) {
  if (!counted) ++ticks_;
  struct Running {
    bool outer = !runningHandler;
    Running() { runningHandler = true; }
    ~Running() {
      if (outer) runningHandler = false;
    }
  } running;
  try {
    if (InterruptHandler handler = vectors_[8].load()) handler();
    return true;
  } catch (const FatalError& e) {
    fault = e.message();
  } catch (const std::bad_alloc&) {
    fault = "out of memory";
  } catch (const std::exception& e) {
    fault = e.what();
    if (fault.empty()) fault = "error in the timer tick";
  } catch (...) {
    fault = "error in the timer tick";
  }
  return false;
}

bool LinuxTimer::takeGate() {
  // The foreground may hold the gate while it stops the timer; waiting in
  // small steps keeps that from deadlocking.
  GateMutex& gate = interruptGate();
  // Blocked on it rather than trying again and again: the gate is handed to
  // the tick as its holder lets go, however soon the holder wants it back.
  while (!gate.lockWithin(2'000'000)) {
    if (stopRequested_) return false;
  }
  return true;
}

std::uint64_t LinuxTimer::sleepQuiet(std::uint64_t next, std::uint32_t quiet, std::int64_t start,
                                     std::uint16_t divisor, std::string& fault) {
  quietStart_ = start;
  quietDivisor_ = divisor;
  setQuiet(next, next + quiet);
  sleepingQuiet_ = true;
  const std::uint32_t seen = sleepWord_.load(std::memory_order_acquire);
  interruptGate().unlock();
  // Until the last quiet tick, so that the tick that works comes from an
  // ordinary sleep of one period, as on time as any; another thread taking
  // the gate, or a stop, ends the sleep sooner.
  futexWait(sleepWord_, seen, start + tickDeadlineNs(next + quiet - 1, divisor));
  if (stopRequested_ || !takeGate()) {
    // Stopping: the ticks slept through are dropped, as a stop drops those
    // after it.
    sleepingQuiet_ = false;
    return next;
  }
  std::lock_guard held(interruptGate(), std::adopt_lock);
  const std::int64_t now = monotonicNs();
  std::uint64_t first = quietNext_;
  const std::uint64_t end = quietEnd_;
  while (first < end && start + tickDeadlineNs(first, divisor) <= now && quietFault_.empty() &&
         !stopRequested_) {
    setQuiet(++first, end, true);
    if (!runHandler(quietFault_, true)) break;
  }
  sleepingQuiet_ = false;
  if (!quietFault_.empty()) fault = std::move(quietFault_);
  quietFault_.clear();
  return first;
}

void LinuxTimer::setTimerDivisor(std::uint16_t divisor) {
  if (divisor == stopDivisor || divisor == 0) {
    stop();
    return;
  }
  if (onTickThread()) return;  // a handler cannot restart its own thread
  std::lock_guard lock(control_);
  if (retired_ || (running_ && divisor_ == divisor)) return;
  stopLocked();
  divisor_ = divisor;
  stopRequested_ = false;
  running_ = true;
  thread_ = std::thread([this, divisor] { run(divisor); });
}

void LinuxTimer::stop() {
  if (onTickThread()) {
    stopRequested_ = true;
    return;
  }
  std::lock_guard lock(control_);
  stopLocked();
}

void LinuxTimer::retire() {
  if (onTickThread()) {
    stopRequested_ = true;
    return;
  }
  std::lock_guard lock(control_);
  retired_ = true;
  stopLocked();
}

void LinuxTimer::stopLocked() {
  stopRequested_.store(true);
  wakeSleeper();
  if (thread_.joinable()) thread_.join();
  // Another thread may be running due ticks inside the gate: no handler
  // runs once stop() has returned. (A handler that stops the timer from
  // such a catch-up is itself the one left.)
  while (catchingUp_.load() > (catchingUpHere ? 1 : 0)) nap(20'000);
  // Ticks a reader counted as due and the stop dropped stay counted.
  std::uint64_t run = ticks_.load();
  const std::uint64_t shown = shown_.load();
  while (run < shown && !ticks_.compare_exchange_weak(run, shown)) {
  }
  running_ = false;
}

void LinuxTimer::run(std::uint16_t divisor) {
  tickThreadId_ = std::this_thread::get_id();
  crash::AltStack altStack;  // a fault in a handler is still let go of cleanly
  sched_param param{};
  param.sched_priority = tickPriority;
  // Without the privilege the tick runs as an ordinary thread; the deadlines
  // keep it on time all the same, only with more jitter.
  realTime_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;

  std::int64_t start = monotonicNs();
  startNs_ = start;
  std::uint64_t n = 1;
  std::string fault;
  tickNowAsked_ = false;
  while (!stopRequested_) {
    // To the deadline, or sooner when a tick is asked for now (or a stop).
    const std::int64_t deadline = start + tickDeadlineNs(n, divisor);
    for (;;) {
      const std::uint32_t seen = sleepWord_.load(std::memory_order_acquire);
      if (stopRequested_ || tickNowAsked_.load() || monotonicNs() >= deadline) break;
      futexWait(sleepWord_, seen, deadline);
    }
    if (stopRequested_ || !takeGate()) break;
    if (tickNowAsked_.exchange(false)) {
      // This tick runs now, and the deadlines follow on from it: work that
      // came for an idle tick does not wait for the next of the old ones.
      const std::int64_t now = monotonicNs();
      if (now < deadline) {
        start = now - tickDeadlineNs(n, divisor);
        startNs_ = start;
      }
    }
    quietAhead_ = 0;
    const bool ran = runHandler(fault);
    ++n;
    // One quiet tick is no saving: it would be slept to all the same.
    if (ran && quietAhead_ > 1 && !stopRequested_) {
      n = sleepQuiet(n, quietAhead_, start, divisor, fault);  // gives the gate back
    } else {
      interruptGate().unlock();
    }
    if (!fault.empty()) {
      stopRequested_ = true;
      if (onFault) onFault(fault);
      break;
    }
    n = resumeTick(n, monotonicNs() - start, divisor);
  }
  running_ = false;
  tickThreadId_ = std::thread::id{};
}

}  // namespace skedola

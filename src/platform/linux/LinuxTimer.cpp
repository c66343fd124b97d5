#include "platform/linux/LinuxTimer.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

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

// The priority asked for: above every ordinary thread, far below the
// kernel's own real-time work.
constexpr int tickPriority = 10;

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

std::atomic<LinuxTimer*> LinuxTimer::current_{nullptr};

LinuxTimer::LinuxTimer() {
  for (auto& v : vectors_) v = nullptr;
  vectors_[8] = &LinuxTimer::biosHandler;
  current_ = this;
}

LinuxTimer::~LinuxTimer() {
  stop();
  if (thread_.joinable()) thread_.join();  // a tick that stopped itself
  LinuxTimer* self = this;
  current_.compare_exchange_strong(self, nullptr);
}

void LinuxTimer::biosHandler() {
  if (LinuxTimer* t = current_.load()) ++t->biosTicks_;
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
  stopRequested_ = true;
  if (thread_.joinable()) thread_.join();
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

  std::recursive_mutex& gate = interruptGate();
  const std::int64_t start = monotonicNs();
  startNs_ = start;
  std::uint64_t n = 1;
  while (!stopRequested_) {
    std::int64_t target = start + tickDeadlineNs(n, divisor);
    timespec ts{static_cast<time_t>(target / static_cast<std::int64_t>(nsPerSecond)),
                static_cast<long>(target % static_cast<std::int64_t>(nsPerSecond))};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    if (stopRequested_) break;
    // The foreground may hold the gate while it stops the timer; waiting in
    // small steps keeps that from deadlocking.
    bool stopping = false;
    while (!gate.try_lock()) {
      if (stopRequested_) {
        stopping = true;
        break;
      }
      timespec nap{0, 50'000};
      nanosleep(&nap, nullptr);
    }
    if (stopping) break;
    std::string fault;
    {
      std::lock_guard held(gate, std::adopt_lock);
      ++ticks_;
      try {
        if (InterruptHandler handler = vectors_[8].load()) handler();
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
    }
    if (!fault.empty()) {
      stopRequested_ = true;
      if (onFault) onFault(fault);
      break;
    }
    n = resumeTick(n + 1, monotonicNs() - start, divisor);
  }
  running_ = false;
  tickThreadId_ = std::thread::id{};
}

}  // namespace skedola

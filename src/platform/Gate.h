// The interrupt gate: the tick holds it for its whole handler; the
// foreground "holds the timer interrupt off" by taking it with a guard.
#pragma once

#include <mutex>

namespace skedola {

// A recursive mutex that hands itself to the waiter of highest priority as
// it is let go, and lends that priority to its holder meanwhile (priority
// inheritance): the real-time tick waiting for it is neither starved by a
// thread taking it again and again (a burst of typed keys, each under a
// guard) nor held up by a holder that others preempt.
class GateMutex {
 public:
  GateMutex();
  ~GateMutex();
  GateMutex(const GateMutex&) = delete;
  GateMutex& operator=(const GateMutex&) = delete;
  void lock();
  bool try_lock();
  // Waits for it at most `ns`; false when it did not come.
  bool lockWithin(long ns);
  void unlock();

 private:
  alignas(16) unsigned char mutex_[64];  // a pthread mutex, kept out of this header
};

GateMutex& interruptGate();

// Run by the first guard a thread takes (not by those nested in it), with
// the gate held: the timer brings any ticks it let wait up to date, so the
// guard's holder sees the state every tick due by now has made.
using GateEntryHook = void (*)() noexcept;
void setGateEntryHook(GateEntryHook hook);
void enteredGate() noexcept;

// Where one thread alone runs the station (the batch tools on the simulated
// machine, whose tick runs on the thread that polls), the gate guards
// nothing and is not taken: a lock a tick and a call is most of their time.
// Changed only while no other thread runs the station.
class GateSharing {
 public:
  static bool unshared() { return unshared_; }
  static void setUnshared(bool unshared) { unshared_ = unshared; }

 private:
  static inline bool unshared_ = false;
};

// The gate is not taken while it lives (one thread alone runs the station).
class ScopedUnsharedGate {
 public:
  ScopedUnsharedGate() : was_(GateSharing::unshared()) { GateSharing::setUnshared(true); }
  ~ScopedUnsharedGate() { GateSharing::setUnshared(was_); }
  ScopedUnsharedGate(const ScopedUnsharedGate&) = delete;
  ScopedUnsharedGate& operator=(const ScopedUnsharedGate&) = delete;

 private:
  bool was_;
};

class InterruptGuard {
 public:
  InterruptGuard() : locked_(!GateSharing::unshared()) {
    if (locked_) interruptGate().lock();
    if (depth_++ == 0) enteredGate();
  }
  // For reading the console only: the ticks a timer lets wait never draw,
  // so a reader need not bring them up to date. It counts as a guard all
  // the same: one nested in it is not the first, and runs no ticks either
  // (they would run in the middle of the reader's look at the console).
  struct ConsoleRead {};
  explicit InterruptGuard(ConsoleRead) : locked_(!GateSharing::unshared()) {
    if (locked_) interruptGate().lock();
    ++depth_;
  }
  ~InterruptGuard() {
    --depth_;
    if (locked_) interruptGate().unlock();
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static inline thread_local int depth_ = 0;
  bool locked_;
};

}  // namespace skedola

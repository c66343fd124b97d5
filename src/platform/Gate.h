// The interrupt gate: the tick holds it for its whole handler; the
// foreground "holds the timer interrupt off" by taking it with a guard.
#pragma once

#include <mutex>

namespace skedola {

std::recursive_mutex& interruptGate();

// Run by the first guard a thread takes (not by those nested in it), with
// the gate held: the timer brings any ticks it let wait up to date, so the
// guard's holder sees the state every tick due by now has made.
using GateEntryHook = void (*)() noexcept;
void setGateEntryHook(GateEntryHook hook);
void enteredGate() noexcept;

class InterruptGuard {
 public:
  InterruptGuard() : lock_(interruptGate()) {
    if (depth_++ == 0) enteredGate();
  }
  // For reading the console only: the ticks a timer lets wait never draw,
  // so a reader need not bring them up to date. It counts as a guard all
  // the same: one nested in it is not the first, and runs no ticks either
  // (they would run in the middle of the reader's look at the console).
  struct ConsoleRead {};
  explicit InterruptGuard(ConsoleRead) : lock_(interruptGate()) { ++depth_; }
  ~InterruptGuard() { --depth_; }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static inline thread_local int depth_ = 0;
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace skedola

// The interrupt gate: the tick holds it for its whole handler; the
// foreground "holds the timer interrupt off" by taking it with a guard.
#pragma once

#include <mutex>

namespace skedola {

std::recursive_mutex& interruptGate();

class InterruptGuard {
 public:
  InterruptGuard() : lock_(interruptGate()) {}

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace skedola

/*
 * Implements the interrupt gate over a recursive pthread mutex with priority inheritance where the
 * system offers it. InterruptGuard locks the one shared gate, then calls enteredGate() for a
 * thread's outermost guard, which runs the hook if one is set.
 */
#include "platform/Gate.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <new>

namespace skedola {

namespace {

// The header reserves raw bytes only, so this stops the build on a platform whose mutex would not
// fit them.
static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 16);

pthread_mutex_t* native(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

std::atomic<GateEntryHook> gateEntryHook{nullptr};

}  // namespace

GateMutex::GateMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // Where the system has no priority inheritance the gate is an ordinary
  // recursive mutex.
  if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0)
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
  auto* m = new (mutex_) pthread_mutex_t;
  if (pthread_mutex_init(m, &attr) != 0) {
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
    pthread_mutex_init(m, &attr);
  }
  pthread_mutexattr_destroy(&attr);
}

GateMutex::~GateMutex() { pthread_mutex_destroy(native(mutex_)); }

void GateMutex::lock() { pthread_mutex_lock(native(mutex_)); }

bool GateMutex::try_lock() { return pthread_mutex_trylock(native(mutex_)) == 0; }

// pthread_mutex_timedlock wants an absolute CLOCK_REALTIME time. Nanoseconds must stay below a
// second, so 900,000,000 + 200,000,000 carries one second and leaves 100,000,000; the carry is
// taken before the remainder.
bool GateMutex::lockWithin(long ns) {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += ns;
  until.tv_sec += until.tv_nsec / 1'000'000'000;
  until.tv_nsec %= 1'000'000'000;
  return pthread_mutex_timedlock(native(mutex_), &until) == 0;
}

void GateMutex::unlock() { pthread_mutex_unlock(native(mutex_)); }

GateMutex& interruptGate() {
  // Never destroyed: a thread may still take it while the program ends.
  static GateMutex* gate = new GateMutex;
  return *gate;
}

void setGateEntryHook(GateEntryHook hook) { gateEntryHook.store(hook, std::memory_order_release); }

void enteredGate() noexcept {
  if (GateEntryHook hook = gateEntryHook.load(std::memory_order_acquire)) hook();
}

}  // namespace skedola

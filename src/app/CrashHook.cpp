// A way for the tests to make the station fault at a chosen moment, so that
// they can see it let go of the key and the terminal: with the environment
// variable SKEDOLA_TEST_CRASH set to segv, abort or fatal, the tick after the
// transmit key first goes down raises SIGSEGV, calls abort(), or throws the
// fatal error a failed file operation would. Not for operators; not in --help.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/Hooks.h"
#include "platform/Pc.h"

namespace skedola {

namespace {

enum class Crash { Segv, Abort, Fatal };

// In front of the machine's timer, so that it sees every tick of the
// station's handler; it follows the key to know when to strike.
class CrashOnKeying final : public CrashHook {
 public:
  CrashOnKeying(Timer& inner, Crash crash) : inner_(inner), crash_(crash) { current_ = this; }
  ~CrashOnKeying() override { current_ = nullptr; }

  InterruptHandler getInterruptVector(int number) override {
    return number == vector && handler_ ? handler_.load() : inner_.getInterruptVector(number);
  }
  void setInterruptVector(int number, InterruptHandler handler) override {
    if (number != vector) return inner_.setInterruptVector(number, handler);
    handler_ = handler;
    inner_.setInterruptVector(number, handler ? &tick : nullptr);
  }
  void setTimerDivisor(std::uint16_t divisor) override { inner_.setTimerDivisor(divisor); }
  void chainInterrupt(InterruptHandler handler) override { inner_.chainInterrupt(handler); }
  void endOfInterrupt() override { inner_.endOfInterrupt(); }
  std::uint64_t tickCount() override { return inner_.tickCount(); }
  std::uint64_t biosTicks() override { return inner_.biosTicks(); }
  // Not passed on: the crash is to come on the tick after the key went down,
  // at its time.
  void quietTicksAhead(std::uint32_t) override {}
  void tickNow() override { inner_.tickNow(); }

  void keyChanged(bool down, bool) override {
    if (down && keyedAt_ == 0) keyedAt_ = inner_.tickCount() + 1;
  }

 private:
  static constexpr int vector = 8;

  static void tick() {
    CrashOnKeying* self = current_.load();
    if (!self) return;
    const std::uint64_t keyed = self->keyedAt_.load();
    if (keyed != 0 && self->inner_.tickCount() >= keyed) self->strike();
    if (InterruptHandler h = self->handler_.load()) h();
  }

  void strike() {
    switch (crash_) {
      case Crash::Segv: std::raise(SIGSEGV); break;
      case Crash::Abort: std::abort();
      case Crash::Fatal: throw FatalError("SKEDOLA_TEST_CRASH: a fatal error on the tick");
    }
  }

  Timer& inner_;
  Crash crash_;
  std::atomic<InterruptHandler> handler_{nullptr};
  std::atomic<std::uint64_t> keyedAt_{0};  // the tick the key went down, plus one; 0: not yet
  static std::atomic<CrashOnKeying*> current_;
};

std::atomic<CrashOnKeying*> CrashOnKeying::current_{nullptr};

}  // namespace

std::unique_ptr<CrashHook> makeCrashHook(Timer& inner) {
  const char* asked = std::getenv("SKEDOLA_TEST_CRASH");
  if (!asked) return nullptr;
  Crash crash;
  if (std::strcmp(asked, "segv") == 0) {
    crash = Crash::Segv;
  } else if (std::strcmp(asked, "abort") == 0) {
    crash = Crash::Abort;
  } else if (std::strcmp(asked, "fatal") == 0) {
    crash = Crash::Fatal;
  } else {
    return nullptr;
  }
  return std::make_unique<CrashOnKeying>(inner, crash);
}

}  // namespace skedola

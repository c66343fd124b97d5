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

class CrashOnKeying final : public SerialPortsLayer {
 public:
  CrashOnKeying(SerialPorts& inner, const std::atomic<std::uint16_t>& transmitPort, Crash crash)
      : SerialPortsLayer(inner), transmitPort_(transmitPort), crash_(crash) {}
  void writeModemControl(std::uint16_t address, std::uint8_t value) override {
    inner_.writeModemControl(address, value);
    if (address == 0 || address != transmitPort_.load() || (value & 1) == 0) return;
    // The keyer writes the key down on every tick of an element: the second
    // write is the tick after it went down, with the key held.
    if (++keyedWrites_ != 2) return;
    switch (crash_) {
      case Crash::Segv: std::raise(SIGSEGV); break;
      case Crash::Abort: std::abort();
      case Crash::Fatal: throw FatalError("SKEDOLA_TEST_CRASH: a fatal error on the tick");
    }
  }

 private:
  const std::atomic<std::uint16_t>& transmitPort_;
  Crash crash_;
  int keyedWrites_ = 0;
};

}  // namespace

std::unique_ptr<SerialPorts> makeCrashHook(SerialPorts& inner,
                                           const std::atomic<std::uint16_t>& transmitPort) {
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
  return std::make_unique<CrashOnKeying>(inner, transmitPort, crash);
}

}  // namespace skedola

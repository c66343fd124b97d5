// --encode: the real start-up, transmit mode and tick in simulated time, the
// text typed into the TRANSMIT window; the keying comes from the log of the
// simulated transmit port.
#include "app/Encode.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>

#include "app/Options.h"
#include "core/Station.h"
#include "core/StationState.h"
#include "platform/KeyingRecorder.h"
#include "platform/Pc.h"
#include "platform/WavWriter.h"
#include "platform/sim/SimMachine.h"
#include "transmitter/Keyer.h"
#include "transmitter/TransmitMode.h"
#include "ui/Popup.h"

namespace skedola {

namespace {

constexpr int transmitCom = 2;  // where start-up puts the transmit port
constexpr std::size_t queueCapacity = 255;
constexpr std::uint8_t keyEsc = 27;

// Puts the machine back however the run ends.
class EncodeSession {
 public:
  EncodeSession() : previous_(machine()) {}
  ~EncodeSession() { setMachine(previous_); }
  EncodeSession(const EncodeSession&) = delete;
  EncodeSession& operator=(const EncodeSession&) = delete;

 private:
  Machine previous_;
};

// The time of day now, for the greeting of %F.
double secondsSinceMidnight() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 12 * 3600.0;
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
}

// DTR from the first key-down to the last key-up. A level held for no tick
// at all (down and up within one tick) is no interval: its neighbours join.
std::vector<KeyingInterval> keyingOf(const std::vector<SimSerialPorts::Write>& writes) {
  struct Run {
    bool mark;
    std::uint64_t ticks;
  };
  std::vector<Run> runs;
  bool level = false, started = false;
  std::uint64_t since = 0;
  for (const auto& w : writes) {
    const bool mark = (w.value & 1) != 0;
    if (mark == level) continue;
    if (started && w.tick == since) {
      if (runs.empty()) {
        started = false;
      } else {
        since -= runs.back().ticks;
        runs.pop_back();
      }
      level = mark;
      continue;
    }
    if (started) runs.push_back({level, w.tick - since});
    started = true;
    level = mark;
    since = w.tick;
  }
  std::vector<KeyingInterval> out;
  for (const Run& r : runs) out.push_back({r.mark, static_cast<double>(r.ticks) * tickMilliseconds});
  return out;
}

// The keys let go and the tick stopped, before the devices it uses go.
struct ReleaseOnExit {
  ReleaseOnExit() = default;
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
  ~ReleaseOnExit() {
    releaseMachine();
    discardPopups();  // the run ends inside the TRANSMIT window
  }
};

}  // namespace

bool encodeText(std::string_view text, const EncodeSetup& setup, std::vector<KeyingInterval>& keying,
                std::string& error) {
  EncodeSession session;
  SimMachine sim(4);
  sim.install();
  sim.input.mousePresent = false;
  sim.clock.startSeconds = secondsSinceMidnight();
  zeroStationState();
  console().reset();

  Machine m = machine();
  std::unique_ptr<WavWriter> wav;
  if (!setup.sidetoneWav.empty()) {
    wav = WavWriter::open(setup.sidetoneWav, sim.timer, error);
    if (!wav) return false;
    m.speaker = wav.get();
  }
  std::unique_ptr<KeyingRecorder> recorder;
  if (!setup.recordKeying.empty()) {
    recorder =
        KeyingRecorder::open(setup.recordKeying, sim.serial, sim.timer, station().txControlPort, error);
    if (!recorder) return false;
    m.serial = recorder.get();
  }
  setMachine(m);
  ReleaseOnExit release;

  sim.input.scriptKey(0, keyEsc);  // dismisses the start-up help
  startUp();
  if (setup.txSpeed != 0) {
    station().txSpeed = static_cast<std::int16_t>(setup.txSpeed);
    computeElementTicks();
  }

  // Keys go in as fast as the queue takes them; the run ends once all are
  // typed and sent (a "%" left at the end waits for a key that never comes).
  std::size_t typed = 0;
  auto typeMore = [&] {
    if (sim.input.pendingScript()) return;
    std::size_t room = queueCapacity - station().txText.size();
    while (room > 0 && typed < text.size()) {
      sim.input.scriptKey(sim.now(), static_cast<std::uint8_t>(text[typed++]));
      --room;
    }
  };
  sim.input.runUntil = std::numeric_limits<std::uint64_t>::max();
  typeMore();
  sim.timer.afterTick = [&](std::uint64_t) {
    typeMore();
    const auto& queue = station().txText;
    if (typed == text.size() && !sim.input.pendingScript() && (queue.empty() || queue == "%"))
      sim.input.runUntil = sim.now();
  };
  try {
    transmitMode();  // an ESC with nothing queued leaves it early
  } catch (const SimEnd&) {
  }
  sim.timer.afterTick = nullptr;
  releaseMachine();

  keying = keyingOf(sim.serial.port(transmitCom).writes);
  bool ok = true;
  if (recorder && !recorder->close(error)) ok = false;
  if (wav && !wav->close(error)) ok = false;
  return ok;
}

int runEncode(const Options& options) {
  EncodeSetup setup;
  setup.txSpeed = options.txSpeed.value_or(0);
  setup.recordKeying = options.recordKeying;
  setup.sidetoneWav = options.sidetoneWav;
  std::vector<KeyingInterval> keying;
  std::string error;
  bool ok = false;
  try {
    ok = encodeText(options.encodeText, setup, keying, error);
  } catch (const FatalError& e) {
    error = e.message();
  }
  if (!ok) {
    std::fprintf(stderr, "skedola: %s\n", error.c_str());
    return 2;
  }
  for (const KeyingInterval& interval : keying) std::fputs(formatInterval(interval).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace skedola

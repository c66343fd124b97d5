// Reading the recorded keying of a simulated port back as tick counts.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/sim/SimMachine.h"
#include "station/Station.h"
#include "transmitter/Dispatcher.h"

namespace skedola::test {

// Durations in ticks from the first key-down to the last key-up, mark and
// space in turn (the first is a mark). Writes that repeat the level are not
// changes.
inline std::vector<int> keyingTicks(const std::vector<SimSerialPorts::Write>& writes) {
  std::vector<int> out;
  bool level = false, started = false;
  std::uint64_t since = 0;
  for (const auto& w : writes) {
    const bool mark = (w.value & 1) != 0;
    if (mark == level) continue;
    if (started) out.push_back(static_cast<int>(w.tick - since));
    started = true;
    level = mark;
    since = w.tick;
  }
  return out;
}

// Ticks of the first key-down, or 0.
inline std::uint64_t firstKeyDown(const std::vector<SimSerialPorts::Write>& writes) {
  for (const auto& w : writes)
    if (w.value & 1) return w.tick;
  return 0;
}

// The keyer alone on a simulated machine: the tick runs sendTick while
// something is queued, as it does in Transmit mode.
class KeyerMachine {
 public:
  static constexpr std::uint16_t com2Control = 0x2F8 + 4;

  KeyerMachine() {
    zeroStationState();
    sim.install();
    setStartUpState();  // transmitting on COM2 at speed 70
    station().mode = OperatingMode::Transmit;
    sim.timer.setInterruptVector(8, &tick);
    sim.timer.setTimerDivisor(4369);
  }

  // Queues `text` and runs until the queue is empty (or `limit` ticks).
  std::vector<int> send(std::string_view text, std::uint64_t limit = 100000) {
    station().txText = text;
    for (std::uint64_t i = 0; i < limit && !station().txText.empty(); ++i) sim.advance(1);
    return keyingTicks(port().writes);
  }
  SimSerialPorts::Port& port() { return sim.serial.port(2); }

  SimMachine sim;

 private:
  static void tick() {
    if (!station().txText.empty()) sendTick();
  }
};

}  // namespace skedola::test

/*
 * Resets the global station and console, installs a simulated machine, and feeds it scripted keys.
 * Keys must be scripted before the run that consumes them.
 */
#include "support/StationRun.h"

#include "core/StationState.h"
#include "platform/Console.h"
#include "platform/Machine.h"
#include "station/Station.h"

namespace skedola::test {

StationRun::StationRun(int comPorts) : sim(comPorts) {
  zeroStationState();
  console().reset();
  sim.install();
}

StationRun::~StationRun() {
  // Another machine installed since then is left in place.
  if (machine().timer == &sim.timer) setMachine(Machine{});
}

bool StationRun::run(std::uint64_t until) {
  sim.input.runUntil = until;
  try {
    runStation();
  } catch (const SimEnd&) {
    // The simulation ends a run by throwing, which unwinds out of the station's loop.
    return false;
  }
  return station().quitRequested;
}

void StationRun::press(std::uint64_t tick, std::initializer_list<Key> keys) {
  for (const Key& k : keys) {
    if (k.extended)
      sim.input.scriptExtended(tick, k.code);
    else
      sim.input.scriptKey(tick, k.code);
  }
}

void StationRun::type(std::uint64_t tick, std::string_view text) {
  for (char c : text) sim.input.scriptKey(tick, static_cast<std::uint8_t>(c));
}

}  // namespace skedola::test

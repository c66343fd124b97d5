/*
 * Keeps the one station record in static storage and changes its mode for the foreground and the
 * tick. station() hands out the current instance, which zeroStationState destroys and builds anew
 * at the same place before it resets the lines.
 */
#include "core/StationState.h"

#include <memory>

#include "core/Lines.h"
#include "platform/Gate.h"

namespace skedola {

namespace {
// Atomics cannot be copied, so the record is rebuilt in place.
alignas(StationState) unsigned char storage[sizeof(StationState)];
StationState* instance = new (storage) StationState();
}  // namespace

StationState& station() { return *instance; }

void setMode(OperatingMode mode) {
  InterruptGuard guard;
  instance->mode = mode;
}

void idleForTickOutput() { instance->mode = OperatingMode::Idle; }

void receiveAfterTickOutput() {
  OperatingMode idle = OperatingMode::Idle;
  // A Transmit set meanwhile fails the comparison and stays.
  instance->mode.compare_exchange_strong(idle, OperatingMode::Receive);
}

void requestQuit() { instance->quitRequested = true; }

void zeroStationState() {
  instance->~StationState();
  instance = new (storage) StationState();
  resetLines();
}

}  // namespace skedola

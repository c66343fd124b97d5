#include "core/StationState.h"

#include <memory>

namespace skedola {

namespace {
// Atomics cannot be copied, so the record is rebuilt in place.
alignas(StationState) unsigned char storage[sizeof(StationState)];
StationState* instance = new (storage) StationState();
}  // namespace

StationState& station() { return *instance; }

void zeroStationState() {
  instance->~StationState();
  instance = new (storage) StationState();
}

}  // namespace skedola

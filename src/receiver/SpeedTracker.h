// Speed tracking and the receive-speed keys.
#pragma once

#include <cstdint>

namespace skedola {

void resetSyncHistory();
void trackSpeed();
void slowerSampling(std::uint8_t step);
void fasterSampling(std::uint8_t step);
void restartSync();
void manualSpeedUp();
void manualSpeedDown();
void toggleAutoSync();
void toggleSyncRate();

}  // namespace skedola

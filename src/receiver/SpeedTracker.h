// Speed tracking and the receive-speed keys.
#pragma once

#include <cstdint>

#include "core/Speeds.h"

namespace skedola {

// The speed number of the current sample period.
int speedNumber();

void resetSyncHistory();
// From the tick, when 19 samples are recorded: keeps the longest mark,
// taken as a dash, at four samples.
void trackSpeed();
// Change samplePeriod by `step` and show the speed field at column 6 of the
// current window, in the colour in force. Each does nothing at its limit.
void slowerSampling(std::uint8_t step);
void fasterSampling(std::uint8_t step);

// The keys Home, Up, Down, F9 and Ctrl-F9; called with the status-line
// window current and colour 15. Each holds the tick off while it works.
void restartSync();
void manualSpeedUp();
void manualSpeedDown();
void toggleAutoSync();
void toggleSyncRate();

}  // namespace skedola

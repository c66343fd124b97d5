// Speed tracking and the receive-speed keys.
#pragma once

#include <cstdint>

namespace skedola {

// The speed number shown for a sample period: 700 div samplePeriod.
int speedNumber();
// Words per minute (PARIS, dot = 1200 / wpm ms) that a sample period
// stands for: with a dash at four samples a sample is three quarters of a
// dot. Rounded; 0 for a period of 0.
int samplePeriodWpm(int samplePeriod);
// The receive figure of the status line in the units in force: the speed
// number, or words per minute from a decoder's own estimate when it gives
// one (receiveWpmEstimate) and from the sample period otherwise.
int receiveSpeedFigure();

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

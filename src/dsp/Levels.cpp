#include "dsp/Levels.h"

#include <algorithm>
#include <cmath>

namespace skedola {

// About 22 times for one frame, 4 for the full average.
double Squelch::openingRatio(double frames) { return std::max(openRatio, openFrames / std::sqrt(frames)); }

}  // namespace skedola

// What the live SKIMMER view shows of the spots: the calls spotted lately,
// noted by the spot feed on the skimmer's thread and asked by the
// foreground as it draws, and the dial frequency.
#pragma once

#include <string_view>

namespace skedola {

void noteSpotted(std::string_view call);
// Whether `call` is among the last 256 spotted.
bool spottedLately(std::string_view call);
void forgetSpotted();

// The dial of the live skimmer (--dial-khz), for the view to show radio
// frequencies; 0 when none is known.
void setViewDialHz(double hz);
double viewDialHz();

}  // namespace skedola

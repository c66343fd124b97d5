// Noise correction of a closed character's samples.
#pragma once

#include <cstdint>

namespace skedola {

// Turns rawPattern into correctedPattern (every run one or three samples
// long), draws it on the CORRECTED trace in the colour in force and returns
// it as a mask, position 1 in bit 0.
std::uint32_t correctPattern();

// Draws a character's mask (position 1 in bit 0) on the CORRECTED trace,
// `positions` long with at most four blanks in a row, then "/   ".
void drawCorrectedTrace(std::uint32_t mask, int positions);

}  // namespace skedola

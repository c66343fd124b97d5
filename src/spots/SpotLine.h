// Spots as the lines of a DX cluster node, in the columns loggers read:
//
//   DX de DL1ABC-#:  14025.3  OK1XYZ       CW    12 dB  25 WPM  CQ        1234Z
//
// "DX de ", the spotter and "-#:", the frequency in kHz with one decimal
// ending at column 24, the call from column 26, the comment from column 39,
// the time (UTC, HHMM and Z) from column 70.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/RigLink.h"
#include "spots/SpotFinder.h"

namespace skedola {

// `utcSeconds`: the time of the spot, seconds since 1970 (UTC).
std::string spotLine(std::string_view spotter, const Spot& spot, std::int64_t utcSeconds);

// The radio frequency of a signal heard `offsetHz` from the dial: above it
// in CW and USB, below in CW-R and LSB; an I/Q offset is signed already.
// With no dial known, the offset itself.
double signalFrequencyHz(const DialReading& dial, double offsetHz, bool iq);

}  // namespace skedola

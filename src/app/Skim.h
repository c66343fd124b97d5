// --skim: every CW signal of an audio or I/Q file (or stream) decoded at
// once, one line per transmission as it closes.
#pragma once

#include <cstdio>
#include <string>

#include "skimmer/SkimListener.h"

namespace skedola {

// One transmission as --skim prints it (with its line end): tab-separated
// fields, or a JSON object with --json.
std::string formatTransmission(const SkimTransmission& t, bool json);

}  // namespace skedola

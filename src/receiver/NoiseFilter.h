// Noise correction of a closed character's samples.
#pragma once

#include <cstdint>

namespace skedola {

std::uint32_t correctPattern();

}  // namespace skedola

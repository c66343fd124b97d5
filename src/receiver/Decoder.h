// The character decoder: a corrected pattern to its text.
#pragma once

#include <cstdint>

#include "platform/ShortString.h"

namespace skedola {

void decodePattern(std::uint32_t mask, ShortString<6>& text);

}  // namespace skedola

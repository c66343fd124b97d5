// Buffers and macros picked or viewed with the mouse while sending.
#pragma once

#include <cstdint>

namespace skedola {

void transmitClick(std::int16_t x, std::int16_t y, std::uint16_t buttons);
void copyQueueToEcho();

}  // namespace skedola

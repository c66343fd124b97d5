// Buffers and macros picked or viewed with the mouse while sending.
#pragma once

#include <cstdint>

namespace skedola {

void transmitClick(std::int16_t x, std::int16_t y, std::uint16_t buttons);
void copyQueueToEcho();

// Removes an open buffer or macro view from the popup stack and leaves the
// current window as it was. Callers hold the interrupt gate; the foreground
// calls it before each popup operation of its own, so that it never closes
// the view in place of its own popup.
void closeView();

// Writes the echo of a mouse pick at the cursor of the current window (the
// TRANSMIT window). The pick happens in the tick, which puts the console
// state back when it ends; the foreground owns that cursor and writes the
// echo there. Callers hold the interrupt gate.
void showPickEcho();

}  // namespace skedola

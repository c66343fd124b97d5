// Buffers and macros picked or viewed with the mouse while sending, and the
// transmit work of one tick that drives them.
#pragma once

#include <cstdint>

namespace skedola {

// Everything the tick does in Transmit mode, in order: one send step (and the
// stop on the right button), a mouse pick when nothing is queued, and the
// close of a view once the right button is up.
void transmitTick();

void transmitClick(std::int16_t x, std::int16_t y, std::uint16_t buttons);
void copyQueueToEcho();

// Removes an open buffer or macro view from the popup stack, leaving the
// current window as it was. Callers hold the interrupt gate; the foreground
// calls it before each popup operation of its own so that it never closes
// the view in place of its own popup.
void closeView();

// Writes the echo of a mouse pick into the TRANSMIT window at its cursor.
// The pick happens in the tick; the echo is written by the foreground, which
// owns that window's cursor. Callers hold the interrupt gate.
void showPickEcho();

}  // namespace skedola

// Buffers and macros picked or viewed with the mouse while sending.
#pragma once

#include <cstdint>
#include <string_view>

namespace skedola {

void transmitClick(std::int16_t x, std::int16_t y, std::uint16_t buttons);
void copyQueueToEcho();

// Queued text shown as it is sent: the bytes that the console would take as
// a move of its cursor or a bell (BS, LF, CR, BEL) are never keyed, and are
// not shown either, so that the echo reads as what goes on air.
bool echoShows(char c);
void writeEcho(std::string_view text);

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

// Mouse button n (1 left, 2 right) as the tick takes it: held, and not
// forgotten by ESC since it was pressed.
bool pickButtonDown(int n);
// ESC always wins over the mouse: the buttons held now (or a release the
// terminal lost) pick nothing more until the terminal reports a new press.
// Callers hold the interrupt gate.
void forgetHeldButtons();

}  // namespace skedola

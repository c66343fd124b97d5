// Transmit mode: the TRANSMIT window and its keys.
#pragma once

namespace skedola {

void transmitMode();
// Transmit mode for text from the network: what is queued is kept, and it
// ends by itself when everything is sent, unless the operator types.
void networkTransmitMode();
void flushKeyboard();
void refreshTransmitWindow(int column, int value);

}  // namespace skedola

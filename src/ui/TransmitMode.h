// Transmit mode: the TRANSMIT window and its keys.
#pragma once

namespace skedola {

void transmitMode();
void flushKeyboard();
void refreshTransmitWindow(int column, int value);

}  // namespace skedola

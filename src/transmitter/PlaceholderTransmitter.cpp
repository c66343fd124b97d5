// Placeholder definitions until the real ones are written; each goes
// when its real definition arrives, and this file with the last of them.
#include "transmitter/Keyer.h"
#include "transmitter/Dispatcher.h"
#include "transmitter/TransmitMode.h"
#include "transmitter/MousePick.h"

namespace skedola {

void computeElementTicks() {}
void changeTxSpeed(std::uint16_t) {}
void dotStep() {}
void dashStep() {}
void elementGapStep() {}
void letterGapStep() {}
void dropStep() {}
void stopSending() {}
void sendTick() {}
ShortString<2> timeGreeting() { return "GM"; }
void transmitMode() {}
void flushKeyboard() {}
void refreshTransmitWindow(int, int) {}
void transmitClick(std::int16_t, std::int16_t, std::uint16_t) {}
void copyQueueToEcho() {}
void transmitTick() {}
void closeView() {}
void showPickEcho() {}

}  // namespace skedola

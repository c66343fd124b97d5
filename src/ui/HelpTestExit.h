// Help screens, test mode, the exit dialog and the notice of a lost port.
#pragma once

#include "platform/Machine.h"

namespace skedola {

void showHelp();
void showKeyboardHelp();
void toggleTestMode();
// Test mode ended because its DTR had to be dropped (the receive port
// became the transmit port): the marker goes, the console state is kept.
void endTestMode();
void exitDialog();

// "COM2 lost: Input/output error" in a message box, until a key. The
// caller sets the mode, as for any dialog.
void showLostPort(const LostPort& lost);
// Every port lost and not yet told, one box each, with the mode Idle while
// a box is up and back as it was after. For receive mode's loop.
void reportLostPorts();

}  // namespace skedola

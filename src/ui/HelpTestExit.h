// Help screens, test mode, the exit dialog and the notice of a lost port.
#pragma once

#include <string>
#include <string_view>

#include "platform/Machine.h"

namespace skedola {

void showHelp();
// The help with a message box over it, both closed by the one key; an
// empty notice is the help alone.
void showHelpWithNotice(std::string_view notice);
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
// When a side tone is asked for and the speaker cannot sound it (no sound
// device): "No side tone: " and why. Empty otherwise.
std::string sideToneNotice();

}  // namespace skedola

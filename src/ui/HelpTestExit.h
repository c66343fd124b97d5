// Help screens, test mode, the exit dialog and the notice of a lost port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Machine.h"

namespace skedola {

void showHelp();
// The help with the notices over it in a message box each, one after the
// other: each key closes one, the last closes the help with it. With none
// it is the help alone, closed by one key.
void showHelpWithNotices(const std::vector<std::string>& notices);
void showKeyboardHelp();
void toggleTestMode();
// Test mode ended because its DTR had to be dropped (the receive port
// became the transmit port): the marker goes, the console state is kept.
void endTestMode();
void exitDialog();

// The ports lost and not yet told, as the texts that tell them
// ("COM2 lost: Input/output error"). The ports in use are asked first, so
// that ports gone at the same moment (an adapter, a hub pulled out) are
// told together, in one text when they went for the same reason ("COM2 and
// COM3 lost: ..."), whichever of them the station was using. Every marker
// that spoke of a port now gone is cleared before: PTT on the transmit
// port, test mode's DTR on the receive port.
std::vector<std::string> takeLostPortNotices();
// Every port lost and not yet told, and the machine's alerts, one box each,
// with the mode Idle while a box is up and back as it was after. For
// receive mode's loop.
void reportLostPorts();
// Why the side tone the settings ask for cannot sound (no sound device),
// the sound device started to find out; empty when it sounds or none is
// asked for.
std::string sideToneFault();
// The operator asked for the side tone on the command line (--sidetone or
// --sidetone-volume): a fault of it is told in a message box at start, and
// not only by the status line's marker.
bool sideToneAskedByOption();

}  // namespace skedola

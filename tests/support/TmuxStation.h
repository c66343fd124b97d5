// Steps on the real binary running in a tmux server (support/Shell.h).
#pragma once

#include "support/Shell.h"

namespace skedola::test {

// Leaves transmit mode: ESC until the TRANSMIT window is gone. The first
// only stops sending while the last character's gap is still running.
bool leaveTransmit(TmuxServer& station);

}  // namespace skedola::test

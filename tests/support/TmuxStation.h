// Steps on the real binary running in a tmux server (support/Shell.h).
#pragma once

#include "support/Shell.h"

namespace skedola::test {

// Leaves transmit mode: ESC until the TRANSMIT window is gone. The first
// only stops sending while the last character's gap is still running.
bool leaveTransmit(TmuxServer& station);
// Through the exit dialog (ESC, then Y), answering an offer to save the
// configuration with `save`; whether the offer was made in `offered`. False
// when the dialog, or after it the offer or the end of the run, never showed.
bool answerExit(TmuxServer& station, bool save, bool& offered);

}  // namespace skedola::test

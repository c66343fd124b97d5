// Placeholder definitions until the real ones are written; each goes
// when its real definition arrives, and this file with the last of them.
#include "ui/ReceiveCommands.h"
#include "ui/HelpTestExit.h"

namespace skedola {

void receiveCommands() {}
void showHelp() {}
void showKeyboardHelp() {}
void toggleTestMode() {}
void exitDialog() {}

}  // namespace skedola

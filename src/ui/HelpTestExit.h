// Help screens, test mode and the exit dialog.
#pragma once

namespace skedola {

void showHelp();
void showKeyboardHelp();
void toggleTestMode();
void exitDialog();

}  // namespace skedola

// Placeholder definitions until the real ones are written; each goes
// when its real definition arrives, and this file with the last of them.
#include "ui/MainScreen.h"

namespace skedola {

void drawBox(int, int, int, int, int) {}
void drawMacroBar(bool) {}
void drawBufferBoxes(bool) {}
void drawMainScreen() {}

}  // namespace skedola

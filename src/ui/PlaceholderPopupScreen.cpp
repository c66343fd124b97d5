// Placeholder definitions until the real ones are written; each goes
// when its real definition arrives, and this file with the last of them.
#include "ui/Popup.h"
#include "ui/MainScreen.h"

namespace skedola {

void openPopup(int, int, int, int, std::string_view, std::uint8_t, std::uint8_t) {}
void closePopup() {}
std::uint8_t menuSelect(int, int, int, int, int initial, std::uint8_t, std::string_view) { return static_cast<std::uint8_t>(initial < 0 ? 0 : initial); }
char messageBox(std::string_view) { return 0; }
void drawBox(int, int, int, int, int) {}
void drawMacroBar(bool) {}
void drawBufferBoxes(bool) {}
void drawMainScreen() {}

}  // namespace skedola

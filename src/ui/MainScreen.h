// The fixed main screen: frames, information box, file lines, status line,
// the macro bar and the buffer boxes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace skedola {

void drawBox(int x1, int y1, int x2, int y2, int colour);
void drawMacroBar(bool loaded);
void drawBufferBoxes(bool loaded);
void drawMainScreen();

}  // namespace skedola

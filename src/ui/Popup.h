// The popup stack, the menu selector and the message box.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Console.h"

namespace skedola {

void openPopup(int x1, int y1, int x2, int y2, std::string_view title, std::uint8_t titleAttr,
               std::uint8_t frameAttr);
void closePopup();
std::uint8_t menuSelect(int x1, int y1, int x2, int y2, int initial, std::uint8_t mask,
                        std::string_view hotKeys);
char messageBox(std::string_view text);

}  // namespace skedola

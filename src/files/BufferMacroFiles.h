// Buffer files (*.BUF) and macro files (*.MAC), their lists and menus.
#pragma once

#include <string_view>

namespace skedola {

void loadBufferFile(std::string_view name);
void loadMacroFile(std::string_view name);
void listBufferFiles();
void listMacroFiles();
void bufferFileMenu();
void macroFileMenu();

}  // namespace skedola

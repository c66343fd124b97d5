// Buffer files (*.BUF) and macro files (*.MAC), their lists and menus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ShortString.h"

namespace skedola {

// What a load came to. Only Loaded changes the buffers or macros; Failed
// (the file is there but cannot be read) has already told the operator.
enum class FileLoad : std::uint8_t { Loaded, Missing, Failed };

// The eight buffers a buffer file gives (indexed 1..8) and the highest
// buffer number it starts.
struct BufferFileContents {
  std::array<ShortString<255>, 9> buffers{};
  std::uint8_t count = 0;
};

// The macro slots 4..15 a macro file gives and the last slot filled (3 when
// none).
struct MacroFileContents {
  std::array<ShortString<45>, 16> macros{};
  std::uint8_t count = 3;
  // The twelfth macro ended before the text did: the rest is never read.
  bool textLeft = false;
};

BufferFileContents parseBufferFile(std::string_view text);
MacroFileContents parseMacroFile(std::string_view text);

FileLoad loadBufferFile(std::string_view name);
FileLoad loadMacroFile(std::string_view name);
// Macro slot `slot` (1..15) holds `text` from now on; the correspondent
// dialog puts the call, RST and name into slots 1..3.
void setMacro(std::size_t slot, std::string_view text);
void listBufferFiles();
void listMacroFiles();
void bufferFileMenu();
void macroFileMenu();

// The file field of the file lines (row 20 buffers, row 21 macros): cleared
// and `name` written at its start in white.
void showFileField(int row, std::string_view name);

}  // namespace skedola

// Reading and writing the station's files through the machine, and showing
// their names, shared by the configuration file and the buffer and macro
// files.
#pragma once

#include <string>
#include <string_view>

namespace skedola {

// The whole file into `text`. False with `error` set when it cannot be read.
bool readStationFile(std::string_view name, std::string& text, std::string& error);
bool writeStationFile(std::string_view name, std::string_view text, std::string& error);

// A file that is there but cannot be read or written: the operator is told
// which and why, and the station goes on.
void reportFileError(std::string_view action, std::string_view name, std::string_view reason);

// Writes `text` at the cursor in textAttr, byte for byte as screen glyphs:
// a control character in a file name shows as its glyph instead of moving
// the cursor or scrolling. Stops at the window's right edge.
void writeLiteral(std::string_view text);

}  // namespace skedola

// Reading and writing the station's files through the machine, and showing
// their names, shared by the configuration file and the buffer and macro
// files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skedola {

// The most of a file the station reads: far more than any buffer, macro or
// configuration file holds, little enough that reading it costs no memory
// or time to speak of.
constexpr std::size_t largestStationFile = std::size_t{1} << 20;
// Why a file whose text goes on beyond that is not read.
constexpr std::string_view tooLargeReason = "larger than 1 MB";

// What reading gave: at most the first largestStationFile bytes, and whether
// they hold all of the text (the file ends there, or a Ctrl-Z does).
struct StationFileText {
  std::string text;
  bool whole = true;
};

// False with `error` set when the file cannot be read, out of memory included.
bool readStationFile(std::string_view name, StationFileText& file, std::string& error);
bool writeStationFile(std::string_view name, std::string_view text, std::string& error);

// A file that is there but cannot be read or written: the operator is told
// which and why, and the station goes on.
void reportFileError(std::string_view action, std::string_view name, std::string_view reason);
// The text of that report: "Cannot write SKEDOLA.CFG: Permission denied".
std::string fileErrorText(std::string_view action, std::string_view name, std::string_view reason);

// Writes `text` at the cursor in textAttr, byte for byte as screen glyphs:
// a control character in a file name shows as its glyph instead of moving
// the cursor or scrolling. Stops at the window's right edge.
void writeLiteral(std::string_view text);

}  // namespace skedola

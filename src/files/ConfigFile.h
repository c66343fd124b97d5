// The configuration file SKEDOLA.CFG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ShortString.h"

namespace skedola {

constexpr std::string_view configFileName = "SKEDOLA.CFG";

// By modem-status bit 4..7.
constexpr std::array<std::string_view, 4> lineNames{"CTS", "DSR", "RI", "DCD"};
inline std::string_view lineName(int bit) { return bit >= 4 && bit <= 7 ? lineNames[bit - 4] : ""; }

enum class FileKind : std::uint8_t { None, Buffer, Macro };

// What one line of the configuration file asks for.
struct ConfigLine {
  std::uint8_t rxPorts = 0;  // bit n set: "RXPORTn" is in the line (n = 1..4)
  std::uint8_t txPorts = 0;  // bit n set: "TXPORTn"
  std::uint8_t lineBit = 0;  // 4..7 for the last line name found, 0 for none
  FileKind file = FileKind::None;
  ShortString<12> name;  // of a file line
};

// A file-name line names a buffer or macro file and nothing else: its kind
// comes from the name alone (its first 12 characters), so that a name such
// as PRIVATE.MAC never selects a receive line and every name written comes
// back as the same file. Other lines are searched for the keywords.
FileKind fileNameKind(std::string_view name);
ConfigLine parseConfigLine(std::string_view line);

// Applies a whole configuration text to the station and the screen, loading
// the files it names.
void applyConfigText(std::string_view text);
// The text writeConfigFile writes for the current choices.
std::string configText();

bool configFileExists();
void readConfigFile();
// True when the file was written; otherwise the operator has been told why.
bool writeConfigFile();

}  // namespace skedola

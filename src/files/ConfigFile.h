// The configuration file SKEDOLA.CFG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Lines.h"
#include "platform/ShortString.h"

namespace skedola {

constexpr std::string_view configFileName = "SKEDOLA.CFG";

// What one line of the configuration file asks for.
struct ConfigLine {
  std::uint8_t rxPorts = 0;  // bit n set: "RXPORTn" is in the line (n = 1..4)
  std::uint8_t txPorts = 0;  // bit n set: "TXPORTn"
  std::uint8_t lineBit = 0;  // 4..7 for the last line name found, 0 for none
  bool bufferFile = false, macroFile = false;
  ShortString<12> name;  // of a file line: its first 12 characters
};

// A file line holds ".BUF" or ".MAC" in its first 45 characters, or its
// name (the first 12) ends in .buf or .mac in any case, as the writer may
// have saved it. It names its file and selects nothing else, so that
// PRIVATE.MAC or RI-CONTEST-2024.BUF never selects a receive line; one that
// holds both names both files. Other lines are searched for the keywords.
ConfigLine parseConfigLine(std::string_view line);

// Applies a whole configuration text to the station and the screen, loading
// the files it names.
void applyConfigText(std::string_view text);
// The text writeConfigFile writes for the current choices.
std::string configText();

// A port, line or setting key changed what the file keeps: the exit
// dialog offers to save it.
void noteConfigChanged();

bool configFileExists();
void readConfigFile();
// True when the file was written; otherwise the operator has been told why
// and the station's saveError says it too.
bool writeConfigFile();

}  // namespace skedola

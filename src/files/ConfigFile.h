// The configuration file SKEDOLA.CFG.
#pragma once

#include <array>
#include <string_view>

namespace skedola {

// By modem-status bit 4..7.
constexpr std::array<std::string_view, 4> lineNames{"CTS", "DSR", "RI", "DCD"};
inline std::string_view lineName(int bit) { return bit >= 4 && bit <= 7 ? lineNames[bit - 4] : ""; }

bool configFileExists();
void readConfigFile();
void writeConfigFile();

}  // namespace skedola

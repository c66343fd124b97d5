// The serial ports of the current machine by register address (base + 6
// modem status, base + 4 modem control), as the machine keeps them. Only
// the serial lines (platform/SerialLines) and the tests of the machines use
// these; the station speaks to its lines through core/Lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Machine.h"

namespace skedola {

// Address 0 (a port that is not present) is never touched.
int comPortCount();
std::uint16_t comPortBase(int n);
std::uint8_t readModemStatus(std::uint16_t address);
std::uint8_t readModemControl(std::uint16_t address);
void writeModemControl(std::uint16_t address, std::uint8_t value);
// See SerialPorts::timesStatusChanges and takeStatusChanges.
bool timesModemStatusChanges(std::uint16_t address);
std::uint32_t modemStatusSteadyTicks(std::uint16_t address);
std::size_t takeModemStatusChanges(std::uint16_t address, SerialPorts::StatusChange* out, std::size_t max,
                                   double& knownMs);

}  // namespace skedola

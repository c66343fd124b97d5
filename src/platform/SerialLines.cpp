/*
 * Works the modem lines of a COM port by turning its number into register addresses and reading or
 * writing bits there. Address 0 stands for a port that is not there and is tested before a
 * register is touched. The line classes do nothing until select() has stored an address. The state
 * of the control lines is read from the register each time, so two objects on one port keep each
 * other's changes.
 */
#include "platform/SerialLines.h"

#include "platform/Pc.h"
#include "platform/SerialRegisters.h"

namespace skedola {

namespace {
constexpr std::uint16_t statusOffset = 6, controlOffset = 4;

std::uint16_t baseOf(int com) { return serialPortPresent(com) ? comPortBase(com) : 0; }
}  // namespace

int serialPortCount() {
  const int count = comPortCount();
  return count < 0 ? 0 : count > 4 ? 4 : count;
}

bool serialPortPresent(int com) { return com >= 1 && com <= serialPortCount() && comPortBase(com) != 0; }

void changeControlLines(int com, std::uint8_t clear, std::uint8_t set) {
  const std::uint16_t base = baseOf(com);
  if (base == 0) return;
  const auto control = static_cast<std::uint16_t>(base + controlOffset);
  // Clearing comes before setting, so a bit in both masks ends up set: control 3 with clear 1 and
  // set 2 gives 2.
  writeModemControl(control, static_cast<std::uint8_t>((readModemControl(control) & ~clear) | set));
}

void ModemStatusLine::select(int com, ModemLine line) {
  const std::uint16_t base = baseOf(com);
  status_ = base == 0 ? 0 : static_cast<std::uint16_t>(base + statusOffset);
  bit_ = static_cast<std::uint8_t>(line);
}

void releaseControlLines(int com) {
  const std::uint16_t base = baseOf(com);
  if (base != 0) writeModemControl(static_cast<std::uint16_t>(base + controlOffset), 0);
}

void probeSerialPort(int com) {
  const std::uint16_t base = baseOf(com);
  if (base != 0) readModemStatus(static_cast<std::uint16_t>(base + statusOffset));
}

bool ModemStatusLine::mark() { return status_ != 0 && testBit(readModemStatus(status_), bit_); }

bool ModemStatusLine::timesChanges() const { return status_ != 0 && timesModemStatusChanges(status_); }

std::size_t ModemStatusLine::takeChanges(TimedChange* out, std::size_t max, double& knownMs) {
  knownMs = 0;
  if (status_ == 0) return 0;
  SerialPorts::StatusChange changes[32];
  // One call hands over at most 32 changes, however large max is.
  const std::size_t n = takeModemStatusChanges(status_, changes, max < 32 ? max : 32, knownMs);
  for (std::size_t i = 0; i < n; ++i) out[i] = TimedChange{changes[i].ms, testBit(changes[i].status, bit_)};
  return n;
}

void ModemControlLine::select(int com) {
  // Only the address changes here: a line that is up on the port selected before stays up unless
  // set(false) came first.
  const std::uint16_t base = baseOf(com);
  com_ = base == 0 ? 0 : com;
  control_ = base == 0 ? 0 : static_cast<std::uint16_t>(base + controlOffset);
}

void ModemControlLine::set(bool on) {
  if (control_ == 0) return;
  const std::uint32_t value = readModemControl(control_);
  writeModemControl(control_, static_cast<std::uint8_t>(on ? setBit(value, bit_) : clearBit(value, bit_)));
}

bool ModemControlLine::held() { return control_ != 0 && testBit(readModemControl(control_), bit_); }

}  // namespace skedola

// The modem lines of a COM port as a receive source, a key output and a PTT
// output, on whatever serial ports the current machine has (the Linux
// machine's devices or the simulated ports). The register layout of a port
// stops here: base + 6 modem status, base + 4 modem control.
#pragma once

#include <cstdint>

#include "platform/LineIo.h"
#include "platform/SerialRegisters.h"

namespace skedola {

// Modem-status bits 4..7.
enum class ModemLine : std::uint8_t { CTS = 4, DSR = 5, RI = 6, DCD = 7 };

// The COM ports the machine reports, at most four.
int serialPortCount();
// COMn (1..4) is there.
bool serialPortPresent(int com);

// Modem-control lines by their register bits.
constexpr std::uint8_t dtrLine = 1, rtsLine = 2;
// The lines of `clear` down and those of `set` up on COMn in one write, the
// others kept; a port that is not there is not touched.
void changeControlLines(int com, std::uint8_t clear, std::uint8_t set);
// Every modem-control line of COMn down, in one write.
void releaseControlLines(int com);
// The modem status of COMn read and dropped: a port that went away is
// found out (and reported by the machine) even if nothing reads it now.
void probeSerialPort(int com);

// One modem-status line of COMn; COM 0 (or a port that is not there) is
// never read and counts as space.
// Where the machine times the port's changes itself (a serial driver that
// wakes a waiter at each), the line gives them, finer than a tick.
class ModemStatusLine final : public ReceiveSource {
 public:
  void select(int com, ModemLine line);
  bool mark() override;
  bool timesChanges() const override;
  std::uint32_t steadyTicks() override { return status_ == 0 ? 0 : modemStatusSteadyTicks(status_); }
  std::size_t takeChanges(TimedChange* out, std::size_t max, double& knownMs) override;

 private:
  std::uint16_t status_ = 0;
  std::uint8_t bit_ = 4;
};

// One modem-control line of COMn (DTR bit 0, RTS bit 1), changed alone: the
// other lines of the port keep their state.
class ModemControlLine {
 public:
  explicit ModemControlLine(std::uint8_t bit) : bit_(bit) {}
  void select(int com);
  int com() const { return com_; }
  void set(bool on);
  bool held();

 private:
  std::uint8_t bit_;
  int com_ = 0;
  std::uint16_t control_ = 0;
};

// DTR of COMn as the key.
class DtrKey final : public KeyOutput {
 public:
  void select(int com) { dtr_.select(com); }
  void setKey(bool down) override { dtr_.set(down); }
  bool keyHeld() override { return dtr_.held(); }

 private:
  ModemControlLine dtr_{0};
};

// RTS of COMn as PTT.
class RtsPtt final : public PttOutput {
 public:
  void select(int com) { rts_.select(com); }
  void setPtt(bool on) override { rts_.set(on); }
  bool pttHeld() override { return rts_.held(); }

 private:
  ModemControlLine rts_{1};
};

}  // namespace skedola

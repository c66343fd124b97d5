// The radio's dial frequency and mode, as a rig link reads them (on Linux a
// hamlib rigctld over TCP), or as the operator gave them by hand.
#pragma once

#include <string>
#include <string_view>

namespace skedola {

enum class RigMode { Unknown, Cw, CwReverse, Usb, Lsb, Other };

struct DialReading {
  double hz = 0;
  RigMode mode = RigMode::Unknown;
  bool known = false;    // a frequency was ever read (or given)
  bool current = false;  // read within the last few seconds; false: the last one kept
};

class RigLink {
 public:
  virtual ~RigLink() = default;
  // The last reading; any thread, never waits long.
  virtual DialReading dial() const = 0;
  // A change of the link to tell the operator (lost, back), once each.
  virtual bool takeMessage(std::string& message) = 0;
};

// rigctld's answers: the frequency in Hz ("14025000"), the mode ("CW",
// "CWR", "USB", "LSB", "PKTUSB"...). False (Unknown) for anything else,
// such as an error report ("RPRT -11").
bool parseRigFrequency(std::string_view reply, double& hz);
RigMode parseRigMode(std::string_view reply);
const char* rigModeName(RigMode mode);

}  // namespace skedola

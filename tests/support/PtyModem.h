// A pseudo-terminal standing in for a serial port of the real binary. The
// binary runs with the modem shim preloaded (modemEnvironment), which keeps
// the pty's modem lines in a state file beside the test: the test drives
// CTS, DSR, RI and DCD and reads back DTR and RTS, and every DTR/RTS change
// the station makes is logged with its time.
#pragma once

#include <termios.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Timeline.h"

namespace skedola::test {

// The environment in front of a shell command that runs it on the shim,
// its state kept in `dir` (the sanitizer runtime is told the shim loads
// ahead of it).
std::string modemEnvironment(const std::filesystem::path& dir);
// The shim alone, for a run that detects the machine's ports (--list-ports):
// no pty gets modem lines, and no /dev/ttyS* can be opened.
std::string consoleGuard();

// Devices a test must never see opened: the shim refuses /dev/ttyS* and
// notes each attempt here (empty when there was none).
std::string refusedOpens(const std::filesystem::path& dir);

enum class ModemLine { Cts = 2, Dsr = 3, Ri = 4, Dcd = 5 };

struct LineChange {
  double seconds;  // CLOCK_MONOTONIC
  bool dtr;
  bool rts;
};

class PtyModem {
 public:
  // A new pty whose lines start all down.
  explicit PtyModem(const std::filesystem::path& dir);
  ~PtyModem();
  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  const std::string& device() const { return device_; }
  void set(ModemLine line, bool on);
  // From now on every modem call on the device fails as on an adapter
  // pulled out (EIO); its lines stay as they were left.
  void unplug();
  bool dtr() const;
  bool rts() const;
  // Every DTR/RTS change since the pty was made, in order.
  std::vector<LineChange> changes() const;
  // DTR as intervals, from its first change to its last; the line is down
  // before and after.
  std::vector<KeyingInterval> dtrIntervals() const;
  // Keys `line` as the timeline says, each interval for its length, timed
  // from the start so that the error does not add up. Returns when done.
  void play(ModemLine line, const std::vector<KeyingInterval>& timeline);

  // The line settings of the device, as any program opening it finds them.
  termios settings() const;
  void setSettings(const termios& t);

 private:
  std::filesystem::path state_;
  std::string device_;
  int master_ = -1;
};

}  // namespace skedola::test

// The COM ports of the Linux machine: serial devices opened for their modem
// lines only. Status bits 4..7 come from CTS, DSR, RI and DCD; control bits
// 0 and 1 go to DTR and RTS. The conventional bases 3F8h, 2F8h, 3E8h and
// 2E8h stand for COM1..COM4, so the station's register arithmetic holds.
#pragma once

#include <termios.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Machine.h"

namespace skedola {

constexpr std::array<std::uint16_t, 4> comBases{0x3F8, 0x2F8, 0x3E8, 0x2E8};

// Opens a device for its modem lines: DTR and RTS down at once, HUPCL so
// the kernel drops DTR should the program die, CLOCAL so a falling DCD does
// not hang the line up, exclusive use, low latency where the driver offers
// it. Returns the descriptor, or -1 with `error` naming the device and the
// reason. `found`, when given, receives the line settings as they were
// before the station changed them, for restoreSerialDevice.
int openSerialDevice(const std::string& path, std::string& error, termios* found = nullptr);

// What can be known of a device argument without opening it (an open
// raises DTR): it is there and it is a character device. Empty when so,
// else the reason, naming the device.
std::string deviceArgumentProblem(const std::string& path);

// The serial devices of this machine in COM order: the ttyS ports that have
// a UART, then ttyUSB, then ttyACM, each in numeric order.
std::vector<std::string> findSerialDevices(const std::string& devDir = "/dev",
                                           const std::string& sysDir = "/sys/class/tty");

// Why this user could not open the device, without opening it (an open
// raises DTR for a moment); empty when it could.
std::string deviceAccessProblem(const std::string& path);

// The status register bits of the modem lines in a TIOCMGET word.
std::uint8_t modemStatusBits(int lines);

// The modem-line calls on an open device (0, or -1 with errno), replaceable
// so that a test can pull a device out from under the station.
struct ModemIo {
  int (*getLines)(int fd, int* lines);
  int (*setLines)(int fd, int lines);
  int (*clearLines)(int fd, int lines);
  // Waits for a change of one of `lines` (TIOCMIWAIT); null: never waited
  // for, every change read at the tick.
  int (*waitLines)(int fd, int lines) = nullptr;
};
ModemIo systemModemIo();

class LinuxSerialPorts final : public SerialPorts {
 public:
  explicit LinuxSerialPorts(ModemIo io = systemModemIo()) : io_(io) {}
  ~LinuxSerialPorts() override;
  LinuxSerialPorts(const LinuxSerialPorts&) = delete;
  LinuxSerialPorts& operator=(const LinuxSerialPorts&) = delete;

  // devices[n] stands for COMn (1..4); an empty entry is a port that is not
  // there. On failure nothing stays open and `error` says why.
  bool open(const std::array<std::string, 5>& devices, std::string& error);

  // The highest COM number filled (gaps have base 0).
  int comPortCount() override;
  std::uint16_t comPortBase(int n) override;
  std::uint8_t readModemStatus(std::uint16_t address) override;
  std::uint8_t readModemControl(std::uint16_t address) override;
  void writeModemControl(std::uint16_t address, std::uint8_t value) override;

  // DTR and RTS down on every port.
  void releaseAll();
  // Released and closed; nothing is touched afterwards.
  void closeAll();
  // A port lost while in use (unplugged: EIO, ENXIO or ENODEV), each once,
  // with the system's reason. A lost port reads as all lines inactive and
  // ignores writes; it is not asked again.
  LostPort takeLostPort() override;
  // Where the driver wakes a waiter at each change of the modem-status
  // lines (TIOCMIWAIT), a thread of the port waits for them and times each
  // on CLOCK_MONOTONIC; a driver without it (a pty) leaves the tick to read
  // the lines.
  bool timesStatusChanges(std::uint16_t address) override;
  std::size_t takeStatusChanges(std::uint16_t address, StatusChange* out, std::size_t max,
                                double& knownMs) override;
  // Called when a port is found lost, on the thread that found it, so that
  // the foreground wakes to tell it. Set before the ports are used.
  std::function<void()> onLost;
  std::string devicePath(int n) const;
  // Takes an open device as COMn (n = 1..4); the ports own it from now on.
  // With `found`, the device gets those line settings back when it is
  // closed.
  void attach(int n, const std::string& path, int fd, const termios* found = nullptr);

 private:
  struct Watch;
  struct Port {
    std::string path;
    int fd = -1;
    std::shared_ptr<Watch> watch{};  // the thread waiting for its status changes
    std::uint8_t control = 0;
    int lostError = 0;  // errno of the call that found it gone; 0 while it is there
    bool lostTold = false;
    bool restore = false;  // `found` is put back at close
    termios found{};
  };
  Port* find(std::uint16_t address, int offset);
  void markLost(int n, int error);
  void attachLocked(int n, const std::string& path, int fd, const termios* found);
  void release(Port& p);
  void closePort(Port& p);
  void startWatch(Port& p);

  ModemIo io_;
  std::array<Port, 5> ports_{};  // [1..4]
  int count_ = 0;
  mutable std::mutex mutex_;
};

}  // namespace skedola

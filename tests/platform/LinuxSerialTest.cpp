/*
 * Checks how serial ports are opened, found and driven, with no serial hardware needed. /dev/null,
 * a pty and temporary directories take the place of device nodes, and two tables of fake functions
 * take the place of the modem line ioctls. A test attaches a /dev/null descriptor under a COM
 * number, reads or writes registers by address, and compares the result with the fake's state.
 * That state is static and outlives a test, so it is set before the ports are built. With
 * WaitingLine it is also shared with a thread of the ports, hence the atomics.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/linux/LinuxSerial.h"
#include "support/Shell.h"

namespace skedola {
namespace {

namespace fs = std::filesystem;

// Each object makes its own directory and removes it with all its contents at the end of the
// scope, so a test can hold two (dev and sys) without their names meeting.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes over the six X in place, so it needs a named, writable string and not the
    // temporary that string() returns.
    std::string tmpl = (fs::temp_directory_path() / "skedola-serial-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  void file(const fs::path& rel, const std::string& text = "") {
    // An ofstream creates no directories: for "ttyS0/type" the directory ttyS0 has to exist first.
    fs::create_directories((path / rel).parent_path());
    std::ofstream(path / rel) << text;
  }
};

TEST(SerialOpenTest, WhatIsNotASerialPortIsAClearError) {
  std::string error;
  // The text in brackets is that of ENOTTY: /dev/null can be opened, and it is an ioctl that gives
  // it away.
  EXPECT_EQ(openSerialDevice("/dev/null", error), -1);
  EXPECT_EQ(error, "/dev/null: not a serial port (Inappropriate ioctl for device)");

  // Here the open itself fails, so the message carries the plain system error without "not a
  // serial port".
  EXPECT_EQ(openSerialDevice("/dev/ttyUSB-none", error), -1);
  EXPECT_EQ(error, "/dev/ttyUSB-none: No such file or directory");

  // A terminal that is not a serial line: it has no modem lines.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The slave side cannot be opened until it is unlocked; without these two calls the test would
  // meet a failed open, not the refusal it is after.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // ptsname returns a static buffer that a later call may overwrite, so the name is copied at
  // once.
  std::string slave = ptsname(master);
  EXPECT_EQ(openSerialDevice(slave, error), -1);
  // rfind from position 0 is a prefix test; the system's reason after the bracket is left open.
  EXPECT_EQ(error.rfind(slave + ": not a serial port (", 0), 0u) << error;
  close(master);
}

TEST(SerialOpenTest, OneBadDeviceOpensNothing) {
  LinuxSerialPorts ports;
  std::array<std::string, 5> devices{"", "", "/dev/null", "", ""};
  std::string error;
  EXPECT_FALSE(ports.open(devices, error));
  EXPECT_NE(error.find("/dev/null"), std::string::npos);
  EXPECT_EQ(ports.comPortCount(), 0);
  EXPECT_EQ(ports.comPortBase(2), 0);
}

TEST(SerialDiscoveryTest, PortsWithAUartThenUsbThenAcmInNumericOrder) {
  TempDir dev, sys;
  // Sorted as text, ttyS10 would come before ttyS3. The last three names start with tty too, but
  // must not be found.
  for (const char* name : {"ttyS10", "ttyS2", "ttyS0", "ttyS3", "ttyUSB1", "ttyUSB0", "ttyACM0", "ttyUSB10",
                           "ttySx", "tty0", "ttyprintk"})
    dev.file(name);
  // Only ttyS nodes get a type file; the USB and ACM ports have none and must be found all the
  // same.
  sys.file("ttyS0/type", "4\n");  // a 16550A
  sys.file("ttyS2/type", "0\n");  // PORT_UNKNOWN: the node is there, the UART is not
  sys.file("ttyS3/type", "4\n");
  sys.file("ttyS10/type", "4\n");
  std::vector<std::string> found = findSerialDevices(dev.path.string(), sys.path.string());
  std::vector<std::string> names;
  for (const std::string& p : found) names.push_back(fs::path(p).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"ttyS0", "ttyS3", "ttyS10", "ttyUSB0", "ttyUSB1", "ttyUSB10",
                                             "ttyACM0"}));
  // A device directory that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(findSerialDevices((dev.path / "none").string(), sys.path.string()).empty());
}

TEST(SerialPortsTest, StatusBitsComeFromTheModemLines) {
  EXPECT_EQ(modemStatusBits(0), 0);
  EXPECT_EQ(modemStatusBits(TIOCM_CTS), 0x10);
  EXPECT_EQ(modemStatusBits(TIOCM_DSR), 0x20);
  EXPECT_EQ(modemStatusBits(TIOCM_RNG), 0x40);
  EXPECT_EQ(modemStatusBits(TIOCM_CD), 0x80);
  // CTS 0x10 and CD 0x80 make 0x90; DTR and RTS are outputs and must add nothing to the status.
  EXPECT_EQ(modemStatusBits(TIOCM_CTS | TIOCM_CD | TIOCM_DTR | TIOCM_RTS), 0x90);
}

// A device whose modem lines the test sets, and that it can pull out.
struct FakeLine {
  // Input lines as TIOCM bits. get() adds the raised outputs, as TIOCMGET does, so the code under
  // test has to mask them out.
  static inline int lines = 0;
  static inline int raised = 0;  // DTR/RTS as the port set them
  // An errno value: while it is not 0, every call fails with it and changes no line, but is still
  // counted.
  static inline int failWith = 0;
  // Counts the calls of all attached ports together, since the descriptor is ignored.
  static inline int calls = 0;
  static int get(int, int* out) {
    ++calls;
    if (failWith) return errno = failWith, -1;
    *out = lines | raised;
    return 0;
  }
  static int set(int, int bits) {
    ++calls;
    if (failWith) return errno = failWith, -1;
    raised |= bits;
    return 0;
  }
  static int clear(int, int bits) {
    ++calls;
    if (failWith) return errno = failWith, -1;
    raised &= ~bits;
    return 0;
  }
  static void reset() { lines = raised = failWith = calls = 0; }
};

constexpr ModemIo fakeIo{FakeLine::get, FakeLine::set, FakeLine::clear};

TEST(SerialPortsTest, RegistersAtTheConventionalBasesReachTheDevices) {
  FakeLine::reset();
  LinuxSerialPorts ports(fakeIo);
  ports.attach(3, "/dev/fake3", open("/dev/null", O_RDWR));
  EXPECT_EQ(ports.comPortCount(), 3);  // up to the highest COM filled
  EXPECT_EQ(ports.comPortBase(1), 0);  // holes stay absent
  EXPECT_EQ(ports.comPortBase(3), 0x3E8);

  FakeLine::lines = TIOCM_CTS | TIOCM_CD;
  // The status register is at the base plus 6 (0x3E8 + 6 = 0x3EE), modem control at the base plus
  // 4 (0x3EC).
  EXPECT_EQ(ports.readModemStatus(0x3EE), 0x90);
  EXPECT_EQ(ports.readModemStatus(0x3FE), 0);  // COM1 is not there: never touched
  ports.writeModemControl(0x3EC, 1);           // key down: DTR only
  EXPECT_EQ(FakeLine::raised, TIOCM_DTR);
  EXPECT_EQ(ports.readModemControl(0x3EC), 1);
  // A write gives the whole state of both lines: going from 1 to 2 drops DTR as well as raising
  // RTS.
  ports.writeModemControl(0x3EC, 2);
  EXPECT_EQ(FakeLine::raised, TIOCM_RTS);
  ports.writeModemControl(0x3EC, 3);
  ports.releaseAll();
  EXPECT_EQ(FakeLine::raised, 0);
  EXPECT_EQ(ports.readModemControl(0x3EC), 0);

  ports.writeModemControl(0x3EC, 1);
  ports.closeAll();
  EXPECT_EQ(FakeLine::raised, 0);  // closing puts the key up
  // Taken after closeAll(), whose own calls to lower the lines must not count.
  int calls = FakeLine::calls;
  ports.writeModemControl(0x3EC, 1);
  EXPECT_EQ(FakeLine::calls, calls);  // and nothing is touched afterwards
}

TEST(SerialPortsTest, OnlyTheLinesThatChangeAreTouchedOneCallEach) {
  FakeLine::reset();
  LinuxSerialPorts ports(fakeIo);
  ports.attach(2, "/dev/fake2", open("/dev/null", O_RDWR));
  ports.writeModemControl(0x2FC, 2);  // PTT on RTS
  int calls = FakeLine::calls;
  ports.writeModemControl(0x2FC, 3);  // key down
  ports.writeModemControl(0x2FC, 3);  // held: nothing to change
  ports.writeModemControl(0x2FC, 2);  // key up
  // Three writes, two calls: 2 to 3 raises DTR, 3 to 3 does nothing, 3 to 2 clears DTR.
  EXPECT_EQ(FakeLine::calls - calls, 2);
  EXPECT_EQ(FakeLine::raised, TIOCM_RTS) << "RTS stays as it was";

  FakeLine::failWith = EINTR;  // a call that did not take is made again
  ports.writeModemControl(0x2FC, 3);
  FakeLine::failWith = 0;
  // If the failed write were remembered as done, this one would look like no change and DTR would
  // stay low.
  ports.writeModemControl(0x2FC, 3);
  EXPECT_EQ(FakeLine::raised, TIOCM_RTS | TIOCM_DTR);
  ports.closeAll();
}

TEST(SerialPortsTest, ALostDeviceReadsAsSpaceIsNotAskedAgainAndIsToldOnce) {
  struct Case {
    int err;
    const char* reason;
  };
  for (auto [err, reason] : {Case{EIO, "Input/output error"}, Case{ENXIO, "No such device or address"}}) {
    FakeLine::reset();
    LinuxSerialPorts ports(fakeIo);
    ports.attach(2, "/dev/fake2", open("/dev/null", O_RDWR));
    // Both ports share one fake, so failWith hits both, but each is found lost only at its own
    // next call.
    ports.attach(3, "/dev/fake3", open("/dev/null", O_RDWR));
    FakeLine::lines = TIOCM_CTS;
    EXPECT_EQ(ports.readModemStatus(0x3EE), 0x10);
    // A com of 0 means that there is no loss to tell.
    EXPECT_EQ(ports.takeLostPort().com, 0);

    FakeLine::failWith = err;  // unplugged
    EXPECT_EQ(ports.readModemStatus(0x3EE), 0);
    int calls = FakeLine::calls;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ports.readModemStatus(0x3EE), 0);
    ports.writeModemControl(0x3EC, 1);
    EXPECT_EQ(FakeLine::calls, calls) << "a lost port is not asked on every tick";
    EXPECT_EQ(ports.readModemControl(0x3EC), 0);  // the key counts as up
    EXPECT_EQ(ports.comPortBase(3), 0x3E8) << "the port stays in the table, reading as space";

    ports.writeModemControl(0x2FC, 1);  // COM2 fails too, later
    // Losses are told by COM number, not by time: COM3 was lost first, yet COM2 comes out first.
    LostPort first = ports.takeLostPort(), second = ports.takeLostPort();
    EXPECT_EQ(first.com, 2);
    EXPECT_EQ(first.reason, reason);
    EXPECT_EQ(second.com, 3);
    EXPECT_EQ(second.reason, reason);
    EXPECT_EQ(ports.takeLostPort().com, 0) << "each loss is told once";
  }
}

TEST(SerialPortsTest, OtherErrorsDoNotLoseThePort) {
  FakeLine::reset();
  LinuxSerialPorts ports(fakeIo);
  ports.attach(1, "/dev/fake1", open("/dev/null", O_RDWR));
  FakeLine::failWith = EINTR;
  // The failed read gives 0 for this once; the next one asks the device again.
  EXPECT_EQ(ports.readModemStatus(0x3FE), 0);
  FakeLine::failWith = 0;
  FakeLine::lines = TIOCM_DSR;
  EXPECT_EQ(ports.readModemStatus(0x3FE), 0x20);
  EXPECT_EQ(ports.takeLostPort().com, 0);
}

}  // namespace
}  // namespace skedola

namespace skedola {
namespace {

// A driver that wakes a waiter at each change of the status lines, as a
// UART's does, or refuses the wait, as a pty does.
struct WaitingLine {
  static inline std::atomic<int> lines{0};
  static inline std::atomic<bool> refuse{false};
  static int get(int, int* out) {
    *out = lines.load();
    return 0;
  }
  static int set(int, int) { return 0; }
  static int clear(int, int) { return 0; }
  static int wait(int, int mask) {
    if (refuse.load()) return errno = ENOTTY, -1;
    const int from = lines.load();
    // XOR leaves the lines that differ from the level at entry, and the mask keeps those the
    // caller waits for.
    while (((lines.load() ^ from) & mask) == 0) {
      timespec pause{0, 200000};
      // A signal cuts the sleep short and the wait fails with EINTR; otherwise a line that does
      // not change would hold the thread here for good.
      if (nanosleep(&pause, nullptr) != 0) return errno = EINTR, -1;
    }
    return 0;
  }
};

constexpr ModemIo waitingIo{WaitingLine::get, WaitingLine::set, WaitingLine::clear, WaitingLine::wait};

// Must be the clock that StatusChange::ms is taken from, or the bounds checked below mean nothing.
double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST(SerialPortsTest, ADriverThatWakesAWaiterHasEachStatusChangeTimedByThePortsThread) {
  WaitingLine::lines = 0;
  WaitingLine::refuse = false;
  LinuxSerialPorts ports(waitingIo);
  ports.attach(3, "/dev/fake3", open("/dev/null", O_RDWR));
  const std::uint16_t status = 0x3EE;
  EXPECT_TRUE(ports.timesStatusChanges(status));
  EXPECT_FALSE(ports.timesStatusChanges(0x3FE));  // COM1 is not there
  SerialPorts::StatusChange got[8];
  double known = 0;
  std::vector<SerialPorts::StatusChange> changes;
  // Appends what has come since the last call, so that polling drops no change and a surplus one
  // shows in the size.
  auto take = [&] {
    const std::size_t n = ports.takeStatusChanges(status, got, 8, known);
    changes.insert(changes.end(), got, got + n);
  };
  // The level it found first, then each change at the time it came.
  ASSERT_TRUE(test::eventually([&] {
    take();
    return !changes.empty();
  }));
  EXPECT_EQ(changes[0].status, 0);
  changes.clear();
  // Each level differs from the one before, so each wakes the wait. The last drops two lines in
  // one store and must still count as one change.
  for (int line : {TIOCM_CTS, TIOCM_CTS | TIOCM_CD, 0}) {
    const double before = nowMs();
    WaitingLine::lines = line;
    ASSERT_TRUE(test::eventually([&] {
      take();
      return !changes.empty();
    }));
    const double after = nowMs();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].status, modemStatusBits(line));
    EXPECT_GE(changes[0].ms, before);
    EXPECT_LE(changes[0].ms, after);
    EXPECT_GE(known, changes[0].ms);  // nothing else came before it was read
    changes.clear();
  }
  ports.closeAll();  // the thread's wait ends with it
  EXPECT_FALSE(ports.timesStatusChanges(status));
}

TEST(SerialPortsTest, ADriverWithoutTheWaitLeavesTheLinesToTheTick) {
  WaitingLine::lines = TIOCM_CTS;
  WaitingLine::refuse = true;
  LinuxSerialPorts ports(waitingIo);
  ports.attach(3, "/dev/fake3", open("/dev/null", O_RDWR));
  // The refusal is noticed on the ports' thread, so the answer may still be true just after
  // attach().
  EXPECT_TRUE(test::eventually([&] { return !ports.timesStatusChanges(0x3EE); }));
  EXPECT_EQ(ports.readModemStatus(0x3EE), 0x10);
  // Starts at 1 so that the 0 expected below proves that the call wrote it.
  double known = 1;
  SerialPorts::StatusChange got[8];
  EXPECT_EQ(ports.takeStatusChanges(0x3EE, got, 8, known), 0u);
  EXPECT_EQ(known, 0);
}

}  // namespace
}  // namespace skedola

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/Pc.h"
#include "platform/SerialRegisters.h"
#include "platform/linux/LinuxMachine.h"

namespace skedola {
namespace {

// Ports that tell a pipe every modem-control write, so the parent of a
// forked station sees what its ports were left at.
class ReportingPorts final : public SerialPorts {
 public:
  explicit ReportingPorts(int fd) : fd_(fd) {}
  int comPortCount() override { return 2; }
  std::uint16_t comPortBase(int n) override { return n == 1 ? 0x3F8 : n == 2 ? 0x2F8 : 0; }
  std::uint8_t readModemStatus(std::uint16_t) override { return 0; }
  std::uint8_t readModemControl(std::uint16_t a) override { return a == 0x3FC ? control_[1] : control_[2]; }
  void writeModemControl(std::uint16_t a, std::uint8_t v) override {
    int n = a == 0x3FC ? 1 : 2;
    control_[n] = v;
    std::string line = "COM" + std::to_string(n) + "=" + std::to_string(v) + "\n";
    ssize_t ignored = write(fd_, line.data(), line.size());
    (void)ignored;
  }

 private:
  int fd_;
  std::uint8_t control_[3]{};
};

std::string readAll(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(LinuxMachineTest, ATerminationSignalPutsEveryKeyUpAndEndsByThatSignal) {
  for (const WatchedSignal& watched : watchedSignals()) {
    if (watched.action != SignalAction::Terminate) continue;
    const int sig = watched.number;
    SCOPED_TRACE(strsignal(sig));
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      rlimit noCore{0, 0};  // SIGQUIT and its kind dump core by default
      setrlimit(RLIMIT_CORE, &noCore);
      {
        LinuxMachine m;
        std::string error;
        if (!m.watchSignals(error)) _exit(90);
        m.useSerialPorts(std::make_unique<ReportingPorts>(report[1]));
        m.install();
        setTimerDivisor(4369);
        writeModemControl(0x2FC, 1);  // keyed
        writeModemControl(0x3FC, 3);  // DTR and RTS up on the other port
        ssize_t ready = write(report[1], "ready\n", 6);
        (void)ready;
        for (;;) pause();  // the station's foreground, busy elsewhere
      }
    }
    close(report[1]);
    // Wait for the child to be keyed before signalling it.
    std::string seen;
    char c;
    while (seen.find("ready\n") == std::string::npos && read(report[0], &c, 1) == 1) seen += c;
    ASSERT_NE(seen.find("ready\n"), std::string::npos);
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    seen += readAll(report[0]);
    close(report[0]);
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    // After "ready" the only writes are the release: both ports down.
    std::string after = seen.substr(seen.find("ready\n") + 6);
    EXPECT_NE(after.find("COM1=0\n"), std::string::npos) << after;
    EXPECT_NE(after.find("COM2=0\n"), std::string::npos) << after;
  }
}

TEST(LinuxMachineTest, ShutdownReleasesStopsAndClosesForGood) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  {
    LinuxMachine m;
    m.useSerialPorts(std::make_unique<ReportingPorts>(report[1]));
    m.install();
    setTimerDivisor(4369);
    writeModemControl(0x2FC, 1);
    m.shutdown();
    EXPECT_FALSE(m.timer().running());
    writeModemControl(0x2FC, 1);  // a foreground still running cannot key again
    m.shutdown();                 // and a second shutdown is harmless
  }
  close(report[1]);
  EXPECT_EQ(readAll(report[0]), "COM2=1\nCOM2=0\n");
  close(report[0]);
  EXPECT_EQ(machine().timer, nullptr);  // the machine is taken out with it
}

// Suspended, the keys go up and stay up whatever the tick still writes
// until the process stops; continued, each line is as the station last set
// it: a dash that ended meanwhile is not raised again.
TEST(LinuxMachineTest, SuspendedNoLineGoesUpAndOnContinueTheLinesAreAsLastWritten) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  {
    LinuxMachine m;
    m.useSerialPorts(std::make_unique<ReportingPorts>(report[1]));
    m.install();
    writeModemControl(0x2FC, 1);  // the key down on COM2
    writeModemControl(0x3FC, 1);  // test mode's DTR on COM1
    m.suspend();
    EXPECT_EQ(readModemControl(0x2FC), 1) << "the station's register is kept";
    EXPECT_TRUE(linesHeld()) << "the tick meets the hold";
    writeModemControl(0x2FC, 1);  // the dash goes on ...
    writeModemControl(0x2FC, 0);  // ... and ends before the process stops
    ASSERT_TRUE(m.resume());
    m.shutdown();
  }
  close(report[1]);
  EXPECT_EQ(readAll(report[0]),
            "COM2=1\nCOM1=1\n"  // before
            "COM1=0\nCOM2=0\n"  // suspended: every line down
            "COM2=0\nCOM2=0\n"  // the tick's writes, kept down
            "COM1=1\n"          // continued: test mode's DTR again, the key not
            "COM1=0\n");        // the end
  close(report[0]);
}

// Continued before any tick met the stop (a stop that did not happen, with
// no job control): the lines stay down until the tick has met the hold and
// let the key up, and come back at the tick after, as it left them.
TEST(LinuxMachineTest, AContinueBeforeTheTickMetTheHoldLiftsItAtTheTickAfter) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  {
    LinuxMachine m;
    m.useSerialPorts(std::make_unique<ReportingPorts>(report[1]));
    m.install();
    writeModemControl(0x2FC, 1);  // the key down on COM2
    writeModemControl(0x3FC, 1);  // test mode's DTR on COM1
    m.suspend();
    ASSERT_TRUE(m.resume());
    EXPECT_TRUE(linesHeld()) << "the first tick after is told of the hold";
    writeModemControl(0x2FC, 0);  // and lets the key up
    EXPECT_FALSE(linesHeld()) << "the next one finds the lines given back";
    m.shutdown();
  }
  close(report[1]);
  EXPECT_EQ(readAll(report[0]),
            "COM2=1\nCOM1=1\n"  // before
            "COM1=0\nCOM2=0\n"  // suspended: every line down
            "COM2=0\n"          // the tick's key-up, kept down
            "COM1=1\n"          // given back: test mode's DTR again, the key not
            "COM1=0\n");        // the end
  close(report[0]);
}

}  // namespace
}  // namespace skedola

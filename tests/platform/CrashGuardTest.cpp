// The fault handler on real serial ports: a forked child keys a port whose
// line calls report to a pipe, then faults; the parent sees every open port
// let go and the child ended by the fault it had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/CrashGuard.h"
#include "platform/linux/LinuxSerial.h"

namespace skedola {
namespace {

// The ModemIo callbacks receive a descriptor and bits and nothing else, so the pipe's write end
// reaches them through this global. It is set in the child after the fork; the parent's copy stays
// -1.
int reportFd = -1;

// Can run inside the fault handler, so it builds the line by hand on the stack and sends it with
// one write(), which POSIX allows there, unlike printf or allocation. Only the last digit of the
// descriptor is printed: 7 with both lines gives "clear 7 DR".
void report(const char* what, int fd, int bits) {
  char line[64];
  int n = 0;
  for (const char* p = what; *p; ++p) line[n++] = *p;
  line[n++] = ' ';
  line[n++] = static_cast<char>('0' + fd % 10);
  line[n++] = ' ';
  line[n++] = (bits & TIOCM_DTR) ? 'D' : '-';
  line[n++] = (bits & TIOCM_RTS) ? 'R' : '-';
  line[n++] = '\n';
  ssize_t ignored = write(reportFd, line, static_cast<std::size_t>(n));
  (void)ignored;
}
int getLines(int, int* lines) { return *lines = 0, 0; }
int setLines(int fd, int bits) { return report("set", fd, bits), 0; }
int clearLines(int fd, int bits) { return report("clear", fd, bits), 0; }
constexpr ModemIo reportingIo{getLines, setLines, clearLines};

// Ends when the pipe reports end of file, which needs every write end to be closed first.
std::string readAll(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

enum class Fault { Raised, Abort, RealAccess };

struct Case {
  const char* name;
  Fault fault;
  int signal;
};

TEST(CrashGuard, AFaultLetsGoOfEveryOpenPortAndEndsByIt) {
  for (const Case& c : {Case{"raised SIGSEGV", Fault::Raised, SIGSEGV}, Case{"abort", Fault::Abort, SIGABRT},
                        Case{"raised SIGFPE", Fault::Raised, SIGFPE},
                        Case{"a read of an unmapped page", Fault::RealAccess, SIGSEGV}}) {
    SCOPED_TRACE(c.name);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Each case needs a process of its own, because the fault ends it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      reportFd = pipeFds[1];
      // The deaths are intended, so they should leave no core files behind.
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      LinuxSerialPorts ports(reportingIo);
      // Descriptors 7 and 8, so the report can name them.
      ports.attach(2, "/dev/fake2", dup2(open("/dev/null", O_RDWR), 7));
      ports.attach(3, "/dev/fake3", dup2(open("/dev/null", O_RDWR), 8));
      // On a PC, 0x2FC and 0x3EC are modem control registers; bit 0 is DTR and bit 1 is RTS. The
      // first port raises DTR alone, yet the parent expects both lines cleared on both.
      ports.writeModemControl(0x2FC, 1);  // keyed
      ports.writeModemControl(0x3EC, 3);
      crash::installHandlers();
      // Separates the set-up from what the fault causes: the parent judges only the text after
      // this mark.
      ssize_t ready = write(reportFd, "ready\n", 6);
      (void)ready;
      switch (c.fault) {
        case Fault::Raised: raise(c.signal); break;
        case Fault::Abort: std::abort();
        case Fault::RealAccess: {
          // PROT_NONE makes any access to the page fault, and volatile keeps the compiler from
          // dropping a read whose value goes unused.
          void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
          volatile int value = *static_cast<volatile int*>(page);
          (void)value;
          break;
        }
      }
      // Reached only if the fault did not end the child. It then leaves a "set" line in the
      // report, and exit status 90 fails the WIFSIGNALED check.
      ports.writeModemControl(0x2FC, 1);  // only if the process went on
      _exit(90);
    }
    // While the parent held this end open, readAll would wait for ever. Waiting for the child
    // before reading works because the few short lines fit in the pipe's buffer.
    close(pipeFds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string seen = readAll(pipeFds[0]);
    close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << seen;
    // The handler must let the original signal finish the process, so that whoever started it sees
    // the real cause.
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::size_t ready = seen.find("ready\n");
    ASSERT_NE(ready, std::string::npos) << seen;
    const std::string after = seen.substr(ready + 6);
    EXPECT_NE(after.find("clear 7 DR\n"), std::string::npos) << after;
    EXPECT_NE(after.find("clear 8 DR\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("set"), std::string::npos) << "nothing raised after the fault\n" << after;
  }
}

}  // namespace
}  // namespace skedola

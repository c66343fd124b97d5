// The progress line of the batch tools: on standard error where it is a
// terminal of its own and the work takes more than a second, nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/BatchProgress.h"
#include "support/Shell.h"

namespace skedola {
namespace {

TEST(BatchProgressTest, TheLineTellsWhatIsDoneTheRateAndTheTimeLeft) {
  EXPECT_EQ(BatchProgress::line("bytes", 1200000, 3000000, 2.0),
            "1.2 M of 3.0 M bytes (40 %), 600.0 k bytes/s, 3 s left");
  EXPECT_EQ(BatchProgress::line("characters", 5000, 0, 2.0), "5.0 k characters, 2.5 k characters/s");
  EXPECT_EQ(BatchProgress::line("bytes", 10, 7200010, 1.0),
            "10 of 7.2 M bytes (0 %), 10 bytes/s, 200 h 00 min left");
  EXPECT_EQ(BatchProgress::line("bytes", 3000, 3000, 1.5), "3.0 k of 3.0 k bytes (100 %), 2.0 k bytes/s");
}

// The tool with its input fed slowly through a pipe, for longer than a
// second; standard error (and, with `sharedTerminal`, standard output) a
// pseudo-terminal. What came on the terminal.
std::string terminalOfSlowRun(const std::string& tool, const std::string& block, bool sharedTerminal,
                              bool stderrTerminal = true) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pty";
  int in[2], err[2];
  if (pipe(in) != 0 || pipe(err) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    const int out = sharedTerminal ? slave : open("/dev/null", O_WRONLY);
    dup2(out, 1);
    dup2(stderrTerminal ? slave : err[1], 2);
    for (int fd : {in[0], in[1], err[0], err[1], master, slave}) close(fd);
    execl("/bin/sh", "sh", "-c", (std::string(SKEDOLA_BINARY) + " " + tool).c_str(), nullptr);
    _exit(127);
  }
  close(in[0]);
  close(slave);
  close(err[1]);
  std::string seen;
  auto drain = [&](int fd) {
    char buf[4096];
    for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<std::size_t>(n));
    }
  };
  // Sixteen pieces a tenth of a second apart: well over the second.
  for (int i = 0; i < 16; ++i) {
    if (write(in[1], block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drain(master);
    drain(err[0]);
  }
  close(in[1]);
  int status = 0;
  waitpid(child, &status, 0);
  drain(master);
  drain(err[0]);
  close(master);
  close(err[0]);
  return seen;
}

struct Tool {
  std::string arguments, block, unit;
};

std::vector<Tool> tools() {
  std::string timeline;
  for (int i = 0; i < 50; ++i) timeline += "1 60\n0 60\n1 180\n0 180\n";
  return {{"--decode -", timeline, " bytes/s"}, {"--encode -", "CQ CQ DE QZ9QZ K ", " characters/s"}};
}

TEST(BatchProgressTest, ALongRunShowsItsProgressOnAStandardErrorOfItsOwnAndClearsIt) {
  for (const Tool& t : tools()) {
    SCOPED_TRACE(t.arguments);
    const std::string seen = terminalOfSlowRun(t.arguments, t.block, false);
    EXPECT_NE(seen.find(t.unit), std::string::npos) << seen;
    // The last thing on the terminal: the line cleared.
    ASSERT_GE(seen.size(), 4u) << seen;
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K") << seen;
  }
}

TEST(BatchProgressTest, NoProgressWhereStandardErrorIsNoTerminalOrTheOutputsOwn) {
  for (const Tool& t : tools()) {
    SCOPED_TRACE(t.arguments);
    EXPECT_EQ(terminalOfSlowRun(t.arguments, t.block, false, false), "");
    const std::string shared = terminalOfSlowRun(t.arguments, t.block, true);
    EXPECT_EQ(shared.find(t.unit), std::string::npos) << shared;
  }
}

}  // namespace
}  // namespace skedola

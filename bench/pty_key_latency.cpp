// Key press to DTR on the real binary: the station's terminal is a pty of
// this program's own (no terminal emulator between), its transmit port a
// pty with the tests' modem shim, which logs each DTR change with the
// monotonic clock at the call. In transmit mode, each round types "E" at a
// random moment of a tick and times it from just before the write to the
// terminal to the DTR rise it causes; the next round waits until the dot
// and its letter gap are done.
//
//   bench_pty_key_latency [rounds] [station binary]     (300, the one built beside it)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Figures.h"
#include "support/PtyModem.h"
#include "support/Shell.h"

namespace {

using namespace skedola;
using skedola::bench::figure;
using skedola::bench::format;

double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  const std::string binary = argc > 2 ? std::string(argv[2]) : bench::stationBinary().string();
  if (binary.empty()) return 1;

  std::string tmpl = (std::filesystem::temp_directory_path() / "skedola-keylat-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::filesystem::path dir = tmpl;
  std::vector<std::unique_ptr<test::PtyModem>> com;
  std::string command = test::modemEnvironment(dir) + " exec " + test::shellQuote(binary);
  for (int n = 1; n <= 4; ++n) {
    com.push_back(std::make_unique<test::PtyModem>(dir));
    command += " --com" + std::to_string(n) + " " + com.back()->device();
  }

  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return 1;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The screen is read and thrown away, so that the station never waits to
  // write it.
  std::atomic<bool> reading{true};
  std::thread drain([&] {
    char buf[4096];
    while (reading) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(master, buf, sizeof buf) <= 0) break;
    }
  });
  auto type = [&](const std::string& keys) {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::perror("write");
  };
  pause(2.0);
  type(" ");  // past the start-up help
  pause(1.0);
  type("\x1b[21~");  // F10: transmit mode
  pause(1.0);

  test::PtyModem& transmit = *com[1];
  std::mt19937 random(7);
  std::uniform_real_distribution<double> within(0.0, 0.0037);
  std::vector<double> ms;
  for (int round = 0; round < rounds; ++round) {
    pause(0.05 + within(random));
    const std::size_t before = transmit.changes().size();
    const double sent = monotonicSeconds();
    type("E");
    double rise = -1;
    for (int i = 0; i < 20000 && rise < 0; ++i) {
      const auto changes = transmit.changes();
      for (std::size_t k = before; k < changes.size(); ++k)
        if (changes[k].dtr) {
          rise = changes[k].seconds;
          break;
        }
      if (rise < 0) pause(0.0002);
    }
    if (rise < 0) {
      std::fprintf(stderr, "round %d: no DTR rise\n", round);
      break;
    }
    ms.push_back((rise - sent) * 1000);
    // The dot (14 ticks) and its letter gap (42) go by before the next.
    pause(0.25);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  reading = false;
  drain.join();
  close(master);
  com.clear();
  std::filesystem::remove_all(dir);
  if (ms.empty()) return 1;

  std::sort(ms.begin(), ms.end());
  const double p50 = ms[ms.size() / 2];
  const double p99 =
      ms[std::min(ms.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(ms.size())))];
  std::printf("key press to DTR on a pty: %zu keys, p50 %.3f, p99 %.3f, worst %.3f ms\n", ms.size(), p50, p99,
              ms.back());
  figure(format("typed key to DTR rise on ptys (real binary, shim), %zu keys: p50 / p99", ms.size()),
         format("%.2f / %.2f ms", p50, p99),
         bench::against("p50 <= 0.2 ms, p99 <= 0.5 ms", p50 <= 0.2 && p99 <= 0.5));
  return 0;
}

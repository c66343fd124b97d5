// Start-up time: the real binary runs --demo on a pseudo-terminal of 80x25
// that this program owns, and the time from the fork to the first drawn
// screen (the title of its INPUT window arriving on the terminal) is taken,
// the median of the runs. Beside it, over the same terminal in the same
// run, a bare exec: /bin/echo writing the same word, the least any program
// started this way can take.
//
//   bench_startup_time [runs]     default 20
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Figures.h"

using namespace skedola::bench;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds from the fork until "INPUT" came on the terminal; -1 when it
// did not within five seconds.
double timeToWord(const std::vector<std::string>& argv, const fs::path& dir) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto started = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return -1;
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::string seen;
  double ms = -1;
  while (ms < 0) {
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (elapsed > 5000) break;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find("INPUT") != std::string::npos)
      ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  }
  kill(child, SIGTERM);  // the station's orderly stop
  for (int i = 0; i < 300; ++i) {
    // Drained, so that a farewell written to the terminal never blocks it.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      char buf[65536];
      if (read(master, buf, sizeof buf) <= 0) {
      }
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    if (i == 299) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    usleep(10000);
  }
  close(master);
  return ms;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  if (runs < 1) runs = 20;
  const fs::path binary = stationBinary();
  if (binary.empty()) return 1;
  std::string tmpl = (fs::temp_directory_path() / "skedola-start-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());

  std::vector<double> station, bare;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    const double s = timeToWord({binary.string(), "--demo"}, dir);
    const double b = timeToWord({"/bin/echo", "INPUT"}, dir);
    if (s < 0) {
      ++failed;
    } else {
      station.push_back(s);
    }
    if (b >= 0) bare.push_back(b);
  }
  fs::remove_all(dir);
  if (station.empty()) {
    std::fprintf(stderr, "the station drew no screen\n");
    return 1;
  }
  const double s = median(station), b = median(bare);
  std::printf("start-up to the first drawn screen, median of %zu: %.1f ms (a bare exec: %.1f ms)\n\n",
              station.size(), s, b);
  figure("start-up of --demo to the first drawn screen, median | a bare exec (/bin/echo), same run",
         format("%.1f ms | %.1f ms", s, b), against("<= 15 ms", s <= 15));
  return failed ? 1 : 0;
}

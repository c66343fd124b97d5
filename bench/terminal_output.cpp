// Terminal output of the station: the real binary runs --demo on a
// pseudo-terminal of 80x25 that this program owns, and every byte it
// writes to the terminal is counted as it arrives.
//
//   receiving   past the start-up help, the practice signal decoded and drawn:
//               bytes per second over the measured time
//   still       after Alt-6 (the receive line moved from CTS to DSR, where the
//               demo has no signal) and a few seconds for the last character
//               to close, nothing on the screen changes: bytes over the
//               measured time, target none
//
//   bench_terminal_output [seconds]     default 10 for each
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "Figures.h"

using namespace skedola::bench;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Everything the station writes, drained as fast as it comes so that the
// station never waits for its terminal.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Capture() {
    stop_ = true;
    thread_.join();
  }
  std::size_t bytes() {
    std::lock_guard lock(mutex_);
    return total_;
  }
  // The bytes from `from` on (to show what was written when none was due).
  std::string since(std::size_t from) {
    std::lock_guard lock(mutex_);
    return from < kept_.size() ? kept_.substr(from) : std::string();
  }

 private:
  void run() {
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;  // the station has gone
      std::lock_guard lock(mutex_);
      total_ += static_cast<std::size_t>(n);
      if (kept_.size() < (8u << 20)) kept_.append(buf, static_cast<std::size_t>(n));
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::size_t total_ = 0;
  std::string kept_;
  std::thread thread_;
};

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

std::string visible(const std::string& bytes, std::size_t most) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      out += "\\e";
    } else if (c < 0x20) {
      out += format("\\x%02x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!(seconds > 0)) seconds = 10;
  const fs::path binary = stationBinary();
  if (binary.empty()) return 1;
  std::string tmpl = (fs::temp_directory_path() / "skedola-tty-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());

  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(binary.c_str(), binary.c_str(), "--demo", static_cast<char*>(nullptr));
    _exit(127);
  }

  int failed = 0;
  {
    Capture capture(master);
    auto key = [&](const std::string& k) {
      if (write(master, k.data(), k.size()) != static_cast<ssize_t>(k.size())) ++failed;
    };
    sleepSeconds(1.5);
    key(" ");  // past the help: the tick runs and the signal is drawn
    sleepSeconds(2);

    const std::size_t r0 = capture.bytes();
    const auto t0 = Clock::now();
    sleepSeconds(seconds);
    const std::size_t receiving = capture.bytes() - r0;
    const double receiveWall = std::chrono::duration<double>(Clock::now() - t0).count();

    const std::size_t a0 = capture.bytes();
    key("\x1b"
        "6");  // Alt-6: receive on DSR
    sleepSeconds(3);
    const std::size_t s0 = capture.bytes();
    const bool moved = capture.since(a0).find("DSR") != std::string::npos;
    const auto t1 = Clock::now();
    sleepSeconds(seconds);
    const std::size_t still = capture.bytes() - s0;
    const double stillWall = std::chrono::duration<double>(Clock::now() - t1).count();
    const std::string stray = capture.since(s0);

    kill(child, SIGTERM);  // the station's orderly stop
    for (int i = 0; i < 300; ++i) {
      if (waitpid(child, nullptr, WNOHANG) == child) break;
      if (i == 299) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
      sleepSeconds(0.01);
    }

    if (!moved) {
      std::fprintf(stderr, "the status line did not show the receive line on DSR after Alt-6\n");
      ++failed;
    }
    if (receiving == 0) {
      std::fprintf(stderr, "the station wrote nothing while receiving\n");
      ++failed;
    }
    std::printf("terminal output, --demo receiving: %zu bytes in %.1f s = %.0f bytes/s\n", receiving,
                receiveWall, static_cast<double>(receiving) / receiveWall);
    std::printf("terminal output, screen still (receive line on DSR): %zu bytes in %.1f s\n", still,
                stillWall);
    if (still > 0) std::printf("  written: %s\n", visible(stray, 400).c_str());
    std::printf("\n");
    figure("terminal output, --demo receiving",
           format("%.0f bytes/s", static_cast<double>(receiving) / receiveWall));
    figure(format("terminal output, nothing on the screen changing (%.0f s)", stillWall),
           format("%zu bytes", still), against("none", still == 0));
  }
  close(master);
  fs::remove_all(dir);
  return failed ? 1 : 0;
}

// CPU of the station: the real binary runs in detached tmux terminals of
// 80x25, and the CPU time all its threads use is read from /proc over the
// same minute for each case, side by side:
//
//   receive      --demo, past the start-up help: the practice signal (made-up
//                contacts at 12 to 35 wpm) sampled, decoded and drawn
//   receive 40   the same with --demo-wpm 40, the busiest screen
//   adaptive     --demo with the adaptive decoder, which reads the line
//                every tick
//   skim         --demo --skim, the simulated busy band skimmed on its own
//                thread beside the receive (the SKIMMER view closed); the
//                target of 2 % is not its own
//   send         --demo, a buffer file of 255 characters loaded with Alt-B,
//                SPACE into transmit mode and F1: it keys the whole minute
//                at the start-up speed (shown as 70, about 23 wpm)
//   serial       the station on a serial line (a pseudo-terminal whose modem
//                lines the test shim of the build gives it), a contact at
//                20 wpm keyed on its CTS by this program: the adaptive
//                decoder with the driver's wait for line changes
//                (TIOCMIWAIT), the same without it (the tick reads the line),
//                and the classic decoder. The shim's own work (a file read
//                for each look at the lines) is counted with the station's.
//
// The terminal (tmux) is not counted. Target: under 2 % of one core each.
//
// Over the same window a bare ticker runs beside them: a process whose one
// thread sleeps to absolute deadlines 273.1 times a second and does nothing
// else, the least any station with this tick costs on this machine. Target:
// each case at most 1.5 times that.
//
//   bench_station_cpu [seconds]     default 60
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Figures.h"
#include "platform/sim/PracticeSignal.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

namespace fs = std::filesystem;

int run(const std::string& command, std::string* out = nullptr) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The time [s] every thread of the process has run, as the scheduler counts
// it to the nanosecond (schedstat): ticks of user and system time would
// charge a thread that wakes 273 times a second by where the clock
// interrupt happens to fall. -1 when the process is gone.
double cpuSeconds(int pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  double total = 0;
  bool any = false;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) {
      total += static_cast<double>(ns) / 1e9;
      any = true;
    }
  }
  return any ? total : -1;
}

std::uintmax_t sizeOf(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

struct Case {
  Case(std::string n, std::string a, bool s = false, std::string e = "", bool serial = false)
      : name(std::move(n)), args(std::move(a)), sends(s), environment(std::move(e)), serial(serial) {}

  std::string name, args;
  bool sends = false;
  std::string environment;
  bool serial = false;  // on a pty of its own, keyed by this program
  int pty = -1;
  fs::path state;

  fs::path dir;
  std::string tmux;
  int pid = 0;
  double cpuStart = 0, cpuUsed = 0;
  std::uintmax_t keyingBeforeEnd = 0;
  bool ok = false;
  std::string screen;

  void keys(const std::string& k) { run(tmux + "send-keys -t bench " + k); }
};

// A buffer of the most the transmit queue takes, so that F1 keys for
// longer than a minute.
std::string bufferFile() {
  std::string text;
  while (text.size() < 255) text += "CQ CQ DE QX2RTA QX2RTA PSE K ";
  text.resize(255);
  return "!1\r\n" + text + "\r\n";
}

// A contact at 20 wpm keyed on the CTS of every serial case's state file,
// over and over, to absolute deadlines, until `stop`.
void keyForever(const std::vector<fs::path>& states, const std::atomic<bool>& stop) {
  KeyingStyle style;
  style.wpm = 20;
  style.jitter = 0.03;
  style.seed = 3;
  const std::vector<KeyingInterval> timeline =
      keyText("CQ CQ DE QX2RTA QX2RTA K QX2RTA DE QZ9QZ GM OM UR RST 599 5NN HW? AR ", style);
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  while (!stop.load()) {
    for (const KeyingInterval& i : timeline) {
      if (stop.load()) return;
      const char c = i.mark ? '1' : '0';
      for (const fs::path& s : states) {
        const int fd = open(s.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (pwrite(fd, &c, 1, 2) != 1) {
        }
        close(fd);
      }
      const long ns = static_cast<long>(i.milliseconds * 1e6);
      at.tv_nsec += ns % 1'000'000'000L;
      at.tv_sec += ns / 1'000'000'000L;
      if (at.tv_nsec >= 1'000'000'000L) {
        at.tv_nsec -= 1'000'000'000L;
        ++at.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
  }
}

// The bare ticker: the station's tick period, nothing done in it.
[[noreturn]] void tickForever() {
  constexpr long periodNs = 4369L * 1'000'000'000L / 1193182L;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    next.tv_nsec += periodNs;
    if (next.tv_nsec >= 1'000'000'000L) {
      next.tv_nsec -= 1'000'000'000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds < 3) seconds = 60;
  const fs::path binary = stationBinary();
  if (binary.empty()) return 1;
  if (run("command -v tmux") != 0) {
    std::fprintf(stderr, "tmux is needed to give the station a terminal\n");
    return 1;
  }

  std::vector<Case> cases = {
      {"--demo receiving", "--demo"},
      {"--demo --demo-wpm 40 receiving", "--demo --demo-wpm 40"},
      {"--demo --decoder adaptive receiving", "--demo --decoder adaptive"},
      {"--demo --skim receiving, the skimmer on the busy band", "--demo --skim"},
      {"--demo sending a buffer (F1)", "--demo --record-keying keying.txt", true},
  };
  const fs::path shim = SKEDOLA_BENCH_MODEM_SHIM;
  const bool haveShim = !shim.empty() && fs::exists(shim);
  if (haveShim) {
    cases.push_back(
        {"serial line (pty), adaptive decoder, the driver's wait", "--decoder adaptive", false, "", true});
    cases.push_back({"serial line (pty), adaptive decoder, no wait: the line read every tick",
                     "--decoder adaptive", false, "SKEDOLA_MODEM_NO_WAIT=1", true});
    cases.push_back({"serial line (pty), classic decoder", "--decoder classic", false, "", true});
  } else {
    figure("CPU, serial line cases", "not run: no modem shim (build with SKEDOLA_TESTS)");
  }
  int n = 0;
  std::vector<fs::path> states;
  for (Case& c : cases) {
    std::string tmpl = (fs::temp_directory_path() / "skedola-cpu-XXXXXX").string();
    c.dir = mkdtemp(tmpl.data());
    c.tmux = "LC_ALL=C.UTF-8 tmux -f /dev/null -L skedola-cpu-" + std::to_string(getpid()) + "-" +
             std::to_string(n++) + " ";
    if (c.sends) std::ofstream(c.dir / "BENCH.BUF", std::ios::binary) << bufferFile();
    std::string prefix, args = c.args;
    if (c.serial) {
      c.pty = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (c.pty < 0 || grantpt(c.pty) != 0 || unlockpt(c.pty) != 0) {
        std::fprintf(stderr, "no pty\n");
        return 1;
      }
      const std::string device = ptsname(c.pty);
      c.state = c.dir / ("pts-" + device.substr(device.rfind('/') + 1));
      std::ofstream(c.state, std::ios::binary) << "00000000";
      states.push_back(c.state);
      prefix = "LD_PRELOAD='" + shim.string() + "' SKEDOLA_MODEM_DIR='" + c.dir.string() + "' " +
               c.environment + " ";
      args += " --com3 " + device;
    }
    std::ofstream(c.dir / "run.sh") << "cd '" << c.dir.string() << "'\n"
                                    << "echo $$ > pid\n"
                                    << prefix << "exec '" << binary.string() << "' " << args << "\n";
    run(c.tmux + "new-session -d -s bench -x 80 -y 25 'LC_ALL=C.UTF-8 sh " + (c.dir / "run.sh").string() +
        "'");
  }
  for (Case& c : cases)
    for (int i = 0; i < 200 && c.pid == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream(c.dir / "pid") >> c.pid;
    }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (Case& c : cases) c.keys("Space");  // past the help: the tick runs
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (Case& c : cases) {
    if (!c.sends) continue;
    c.keys("M-b");  // the buffer file menu, with the one file in it
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.keys("Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.keys("Space");  // transmit mode
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.keys("F1");
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::atomic<bool> stopKeying{false};
  std::thread keying([&] { keyForever(states, stopKeying); });

  const pid_t ticker = fork();
  if (ticker == 0) tickForever();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  for (Case& c : cases) c.cpuStart = cpuSeconds(c.pid);
  const double tickerStart = ticker > 0 ? cpuSeconds(ticker) : -1;
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds - 2));
  for (Case& c : cases) c.keyingBeforeEnd = sizeOf(c.dir / "keying.txt");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (Case& c : cases) c.cpuUsed = cpuSeconds(c.pid) - c.cpuStart;
  const double tickerUsed = ticker > 0 ? cpuSeconds(ticker) - tickerStart : -1;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (ticker > 0) {
    kill(ticker, SIGKILL);
    waitpid(ticker, nullptr, 0);
  }
  stopKeying = true;
  keying.join();
  const bool haveTicker = ticker > 0 && tickerStart >= 0 && tickerUsed > 0;
  if (haveTicker) {
    std::printf("bare 273 Hz ticker (pid %d): %.2f CPU s per minute = %.2f %% of one core\n", ticker,
                tickerUsed / wall * 60.0, tickerUsed / wall * 100.0);
    figure("CPU, a bare thread ticking at 273 Hz",
           format("%.2f CPU s/min = %.2f %% of a core", tickerUsed / wall * 60.0, tickerUsed / wall * 100.0));
  }

  int failed = 0;
  for (Case& c : cases) {
    run(c.tmux + "capture-pane -p -t bench", &c.screen);
    // Still at work at the end: receiving shows the status line; sending
    // has keyed in the last two seconds (the recording grew).
    // A serial case has decoded the contact keyed on its line.
    c.ok = c.cpuStart >= 0 && c.screen.find("SYNCHRO") != std::string::npos &&
           (!c.serial || c.screen.find("QX2RTA") != std::string::npos) &&
           (!c.sends || (c.screen.find("TRANSMIT") != std::string::npos &&
                         sizeOf(c.dir / "keying.txt") > c.keyingBeforeEnd));
    run(c.tmux + "kill-server");
    if (c.pty >= 0) close(c.pty);
    fs::remove_all(c.dir);
    if (!c.ok) {
      std::fprintf(stderr, "%s did not run as expected\n%s", c.name.c_str(), c.screen.c_str());
      ++failed;
      continue;
    }
    const double percent = c.cpuUsed / wall * 100.0;
    std::printf("%s (pid %d): %.2f CPU s per minute = %.2f %% of one core (%.0f s measured)\n",
                c.name.c_str(), c.pid, c.cpuUsed / wall * 60.0, percent, wall);
    // The skimmer is work the operator asks for: measured, no target.
    const bool skims = c.args.find("--skim") != std::string::npos;
    figure("CPU, " + c.name, format("%.2f CPU s/min = %.2f %% of a core", c.cpuUsed / wall * 60.0, percent),
           skims ? "" : against("< 2 %", percent < 2.0));
    if (haveTicker && !skims) {
      const double ratio = c.cpuUsed / tickerUsed;
      std::printf("  %.2f times the bare ticker\n", ratio);
      figure("CPU, " + c.name + ", against the bare ticker", format("%.2f x", ratio),
             against("<= 1.5 x", ratio <= 1.5));
    }
  }
  std::printf("\n");
  return failed ? 1 : 0;
}

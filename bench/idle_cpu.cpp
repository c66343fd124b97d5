// Idle CPU of the station: the real binary runs --demo in a detached tmux
// terminal, receiving the practice signal with no key pressed, and the CPU
// time all its threads use is read from /proc.
//
//   bench_idle_cpu [seconds]     default 60; the target is under 2 % of one core
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

// User plus system time [s] of every thread of the process.
double cpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds < 1) seconds = 60;
  fs::path binary = fs::canonical("/proc/self/exe").parent_path() / "skedola";
  if (!fs::exists(binary)) {
    std::fprintf(stderr, "no station binary at %s\n", binary.c_str());
    return 1;
  }
  if (run("command -v tmux") != 0) {
    std::fprintf(stderr, "tmux is needed to give the station a terminal\n");
    return 1;
  }
  std::string tmpl = (fs::temp_directory_path() / "skedola-bench-XXXXXX").string();
  fs::path dir = mkdtemp(tmpl.data());
  std::string tmux = "LANG=C.UTF-8 tmux -f /dev/null -L skedola-bench-" + std::to_string(getpid()) + " ";
  std::ofstream(dir / "run.sh") << "cd '" << dir.string() << "'\n"
                                << "echo $$ > pid\nexec '" << binary.string() << "' --demo\n";
  run(tmux + "new-session -d -s bench -x 80 -y 25 'LANG=C.UTF-8 sh " + (dir / "run.sh").string() + "'");

  int pid = 0;
  for (int i = 0; i < 200 && pid == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(dir / "pid") >> pid;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run(tmux + "send-keys -t bench Space");  // past the help: the tick runs and the signal is decoded
  std::this_thread::sleep_for(std::chrono::seconds(1));

  double start = cpuSeconds(pid);
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double used = cpuSeconds(pid) - start;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::string screen;
  run(tmux + "capture-pane -p -t bench", &screen);
  bool decoding = screen.find("SYNCHRO") != std::string::npos;
  run(tmux + "kill-server");
  fs::remove_all(dir);
  if (start < 0 || !decoding) {
    std::fprintf(stderr, "the station did not run as expected\n%s", screen.c_str());
    return 1;
  }
  std::printf("idle --demo, receiving: %.2f CPU s per minute = %.2f %% of one core (%.0f s measured)\n",
              used / wall * 60.0, used / wall * 100.0, wall);
  return 0;
}

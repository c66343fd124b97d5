// A line of the summary table that bench/run.sh gathers from every
// benchmark: the figure, its value, and the target it is read against.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace skedola::bench {

// `target` is empty for a figure that has none.
inline void figure(const std::string& name, const std::string& value, const std::string& target = "") {
  std::printf("figure\t%s\t%s\t%s\n", name.c_str(), value.c_str(), target.c_str());
  std::fflush(stdout);
}

// "< 2 %: met" or "< 2 %: NOT met".
inline std::string against(const std::string& target, bool met) {
  return target + (met ? ": met" : ": NOT met");
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Runs a shell command of a peer, its errors kept off the table; its exit
// status, or -1 when it could not run or was ended by a signal.
// The station binary built beside the benchmark; empty, and said on
// stderr, when it is not there.
inline std::filesystem::path stationBinary() {
  const std::filesystem::path binary = std::filesystem::canonical("/proc/self/exe").parent_path() / "skedola";
  if (std::filesystem::exists(binary)) return binary;
  std::fprintf(stderr, "no station binary at %s\n", binary.c_str());
  return {};
}

inline int runPeer(const std::string& command, std::string* out = nullptr) {
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  std::string got;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
  const int status = pclose(p);
  if (out) *out = got;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One run of `binary --decode file --decoder decoder`, its output dropped:
// whether it exited with 0, its real time (the process with its start and
// the file read) and its peak memory.
struct DecodeRun {
  bool ok = false;
  double seconds = 0, peakMb = 0;
};

inline DecodeRun runDecode(const std::filesystem::path& binary, const std::filesystem::path& file,
                           const char* decoder) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execl(binary.c_str(), binary.c_str(), "--decode", file.c_str(), "--decoder", decoder, nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {};
  DecodeRun r;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return r;
}

}  // namespace skedola::bench

// Tick fidelity of the Linux machine: the tick thread of LinuxTimer runs
// a handler that only notes the monotonic time, and each tick's lateness
// against its deadline (the thread's start plus tick × 4369 / 1193182 s)
// is reported as p50, p99, p99.9 and the worst, with the drift of the mean
// period from 4369 / 1193182 s and the deadlines that got no tick.
//
// The load, when asked for, is this program's own: one busy thread a core,
// started before the ticking and stopped after it (and by itself, a few
// seconds past the end, whatever happens), at nice 19 or at the normal
// priority.
//
//   bench_tick_fidelity [seconds] [idle|niced|loaded]     default 60 idle
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BusyLoad.h"
#include "Figures.h"
#include "TickDeadlines.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

constexpr double periodNs = 4369.0 * 1e9 / 1193182.0;

// Filled by the tick thread only; the store is taken beforehand, so the
// handler allocates nothing.
std::vector<TickStamp> stamps;
std::atomic<std::size_t> stamped{0};

void stampHandler() {
  const std::int64_t begin = monotonicNs();
  const std::size_t i = stamped.load(std::memory_order_relaxed);
  if (i < stamps.size()) {
    stamps[i] = {begin, monotonicNs()};
    stamped.store(i + 1, std::memory_order_release);
  }
}

struct CpuTimes {
  double busy = 0;   // [s] of all cores, every kind of work
  double steal = 0;  // [s] the host gave to others while this machine wanted it
  double own = 0;    // [s] of this process
};

// From /proc/stat and /proc/self/stat. Under a hypervisor even a real-time
// thread waits while its virtual core is not running, and on a machine that
// others share "idle" holds only when their work was small: both are said
// with the figures.
CpuTimes cpuTimes() {
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  CpuTimes t;
  std::ifstream in("/proc/stat");
  std::string cpu;
  unsigned long long v[8] = {};  // user nice system idle iowait irq softirq steal
  in >> cpu;
  for (auto& x : v) in >> x;
  t.busy = static_cast<double>(v[0] + v[1] + v[2] + v[5] + v[6]) / hz;
  t.steal = static_cast<double>(v[7]) / hz;
  std::ifstream self("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  t.own = static_cast<double>(utime + stime) / hz;
  return t;
}

double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1,
                         static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::string mode = argc > 2 ? argv[2] : "idle";
  if (!(seconds > 0) || (mode != "idle" && mode != "niced" && mode != "loaded")) {
    std::fprintf(stderr, "usage: bench_tick_fidelity [seconds] [idle|niced|loaded]\n");
    return 2;
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  stamps.resize(static_cast<std::size_t>(seconds * 1e9 / periodNs) + 1000);

  std::vector<double> lateUs;
  std::uint64_t missed = 0;
  std::size_t count = 0;
  bool realTime = false;
  std::int64_t start = 0;
  CpuTimes before, after;
  {
    std::unique_ptr<BusyLoad> load;
    if (mode != "idle") {
      load = std::make_unique<BusyLoad>(cores, seconds + 5, mode == "niced");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the load spread over the cores
    }
    before = cpuTimes();
    LinuxTimer timer;
    timer.setInterruptVector(8, &stampHandler);
    timer.setTimerDivisor(stationDivisor);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    timer.setTimerDivisor(stopDivisor);
    realTime = timer.realTime();
    start = timer.startNs();
    after = cpuTimes();
  }
  count = stamped.load(std::memory_order_acquire);
  if (count < 2 || start == 0) {
    std::fprintf(stderr, "the tick did not run\n");
    return 1;
  }

  // Follow the deadlines as the tick thread does: the next one, unless the
  // last tick ended more than a period after it; then the first ahead.
  // The mean period is the slope of a least-squares line through (deadline
  // number, time), so that the lateness of the first and last ticks does not
  // weigh on it.
  const TickDeadlines deadlines = tickDeadlines(stamps, count, start);
  missed = deadlines.missed;
  double sumN = 0, sumT = 0, sumNN = 0, sumNT = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t n = deadlines.number[i];
    lateUs.push_back(static_cast<double>(stamps[i].begin - start - tickDeadlineNs(n, stationDivisor)) /
                     1000.0);
    const double x = static_cast<double>(n), t = static_cast<double>(stamps[i].begin - start);
    sumN += x;
    sumT += t;
    sumNN += x * x;
    sumNT += x * t;
  }
  const double k = static_cast<double>(count);
  const double meanPeriodNs = (k * sumNT - sumN * sumT) / (k * sumNN - sumN * sumN);
  const double driftPpm = (meanPeriodNs - periodNs) / periodNs * 1e6;

  std::sort(lateUs.begin(), lateUs.end());
  const double p50 = quantile(lateUs, 0.5), p99 = quantile(lateUs, 0.99), p999 = quantile(lateUs, 0.999),
               worst = lateUs.back();

  const std::string load = mode == "idle"    ? "idle"
                           : mode == "niced" ? format("%u busy threads at nice 19", cores)
                                             : format("%u busy threads at nice 0", cores);
  std::printf("tick fidelity over %.0f s, %s, tick thread %s: %zu ticks, %llu deadlines missed\n", seconds,
              load.c_str(), realTime ? "SCHED_FIFO" : "not real-time (no privilege)", count,
              static_cast<unsigned long long>(missed));
  std::printf(
      "lateness [us]: p50 %.1f, p99 %.1f, p99.9 %.1f, max %.1f; mean period %.3f us, drift %+.3f ppm\n", p50,
      p99, p999, worst, meanPeriodNs / 1000.0, driftPpm);
  const double steal = after.steal - before.steal;
  const double others = std::max(0.0, (after.busy - before.busy) - (after.own - before.own)) / seconds;
  std::printf("meanwhile: other processes kept %.2f cores busy on average; the host stole %.2f CPU s\n\n",
              others, steal);

  const std::string what = format("tick lateness, %s%s: p50 / p99 / p99.9 / max", load.c_str(),
                                  realTime ? "" : " (not real-time)");
  const std::string value =
      format("%.0f / %.0f / %.0f / %.0f µs, %llu missed (others' load %.2f cores, host steal %.1f s)", p50,
             p99, p999, worst, static_cast<unsigned long long>(missed), others, steal);
  if (mode == "idle") {
    figure(what, value, against("p99 < 200 µs, max < 2 ms", p99 < 200 && worst < 2000));
    figure("tick period drift from 4369 / 1193182 s, idle", format("%+.3f ppm", driftPpm),
           against("< 10 ppm", std::abs(driftPpm) < 10));
  } else {
    figure(what, value);
    figure(format("tick period drift, %s", load.c_str()), format("%+.3f ppm", driftPpm));
  }
  return 0;
}

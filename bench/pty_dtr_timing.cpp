// DTR on the real serial path: the station binary keying from typed text,
// its transmit port a pty with the modem shim (which logs each DTR change
// with the monotonic clock as the ioctl is made), several stations at once
// to gather changes faster. Each interval between two DTR changes is set
// against the ticks the station's own keying recording gives it: a change a
// whole tick late (or early) shows as an interval one tick off, however
// exact the recording's count is.
//
//   bench_pty_dtr_timing [changes] [idle|loaded] [stations]   (100000 idle 12)
//
// `loaded` runs one busy thread a core at nice 0 meanwhile (bounded in time).
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BusyLoad.h"
#include "Figures.h"
#include "support/PtyModem.h"
#include "support/Shell.h"

namespace {

using namespace skedola;
using skedola::bench::BusyLoad;
using skedola::bench::figure;
using skedola::bench::format;

constexpr double tickMs = 4369.0 * 1000.0 / 1193182.0;
// Dots only in groups, no word gaps: the most changes a second.
const std::string chunkText = "EISH5EISH5EISH5EISH5EISH5EISH5EISH5EISH5EISH5EISH5";
constexpr int changesPerChunk = 10 * 30;

// The floor the machine sets at the same moment: a bare thread ticking at
// the station's rate, real-time where allowed as the station's tick is,
// each interval between two wake-ups set against one period.
class BareTicker {
 public:
  BareTicker() {
    thread_ = std::thread([this] {
      sched_param param{};
      param.sched_priority = 10;
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
      timespec start{};
      clock_gettime(CLOCK_MONOTONIC, &start);
      const double startNs = static_cast<double>(start.tv_sec) * 1e9 + static_cast<double>(start.tv_nsec);
      double last = startNs;
      for (long n = 1; !stop_.load(); ++n) {
        const double at = startNs + static_cast<double>(n) * tickMs * 1e6;
        timespec ts{static_cast<time_t>(at / 1e9), static_cast<long>(std::fmod(at, 1e9))};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double t = static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
        // Against the periods that passed, so that one late wake counts once.
        const double periods = std::max(1.0, std::round((t - last) / (tickMs * 1e6)));
        if (std::abs(t - last - periods * tickMs * 1e6) >= tickMs * 1e6 / 2) ++off;
        ++intervals;
        last = t;
        // Each wake against its own deadline too: a wake late by more than
        // half a tick is what a DTR change late by as much would come from.
        const double lateNs = t - at;
        if (lateNs >= tickMs * 1e6 / 2) ++lateWakes;
        if (lateNs >= 1e6) ++lateWakesMs;
        if (lateNs / 1000 > maxLateUs.load()) maxLateUs = lateNs / 1000;
      }
    });
  }
  ~BareTicker() {
    stop_ = true;
    thread_.join();
  }
  std::atomic<long> intervals{0}, off{0}, lateWakes{0}, lateWakesMs{0};
  std::atomic<double> maxLateUs{0};

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Station {
  explicit Station(int n) : tmux("dtr" + std::to_string(n)) {
    for (int k = 1; k <= 4; ++k) com[k] = std::make_unique<test::PtyModem>(tmux.dir());
    std::string command = test::modemEnvironment(tmux.dir()) + " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " +
                          bench::stationBinary().string() + " --tx-speed 140 --record-keying keying.txt";
    for (int k = 1; k <= 4; ++k) command += " --com" + std::to_string(k) + " " + com[k]->device();
    std::ofstream(tmux.dir() / "run.sh") << "cd " << test::shellQuote(tmux.dir().string()) << "\n"
                                         << command << "\necho EXIT=$?\nsleep 600\n";
    tmux.start(80, 25, "LC_ALL=C.UTF-8 sh " + (tmux.dir() / "run.sh").string());
  }
  bool shows(const std::string& text) {
    return test::eventually([&] { return tmux.screen().find(text) != std::string::npos; });
  }
  bool intoTransmit() {
    if (!shows("*** HELP ***")) return false;
    tmux.keys("Space");
    if (!shows("SYNCHRO: AUTO F")) return false;
    tmux.keys("F10");
    return shows("*** TRANSMIT ***");
  }
  std::size_t dtrChanges() const {
    // Lines of the shim's log: counting them is cheaper than parsing.
    std::ifstream in(logPath());
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  }
  std::string logPath() const {
    const std::string device = com[2]->device();
    return (tmux.dir() / ("pts-" + device.substr(device.rfind('/') + 1) + ".log")).string();
  }
  void type() {
    tmux.tmux("send-keys -t station -l " + chunkText);
    sentChunks++;
  }

  test::TmuxServer tmux;
  std::unique_ptr<test::PtyModem> com[5];
  int sentChunks = 0;
  std::size_t startChanges = 0, endChanges = 0;
};

// The recording's intervals in ticks (its milliseconds come from whole ticks).
std::vector<long> recordedTicks(const std::filesystem::path& file) {
  std::vector<long> out;
  std::istringstream in(test::slurp(file));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    int mark = 0;
    double ms = 0;
    if (std::sscanf(line.c_str(), "%d %lf", &mark, &ms) == 2) out.push_back(std::lround(ms / tickMs));
  }
  return out;
}

struct Tally {
  std::size_t compared = 0, late = 0;
  std::vector<double> deviationUs;  // |wall - ticks| of every interval
};

// Lines the wall-clock intervals up with the recorded ones (the recording
// begins with the time before the first key-down, and may end in the middle
// of one), then compares them one by one.
void compare(const std::vector<KeyingInterval>& wall, const std::vector<long>& ticks, double firstChange,
             const std::string& name, Tally& tally) {
  if (wall.size() < 20 || ticks.size() < 20) return;
  std::size_t best = 0, bestMatches = 0;
  for (std::size_t offset = 0; offset < 8 && offset + 20 < ticks.size(); ++offset) {
    std::size_t matches = 0;
    for (std::size_t i = 0; i < 20; ++i)
      if (std::abs(wall[i].milliseconds - static_cast<double>(ticks[i + offset]) * tickMs) < tickMs / 2)
        ++matches;
    if (matches > bestMatches) {
      bestMatches = matches;
      best = offset;
    }
  }
  // The first interval on the line runs from the opening of the port, the
  // recording's from its own start: neither is timed by the tick.
  double endsAt = firstChange;  // where wall[0] ends
  for (std::size_t i = 1; i < wall.size() && i + best + 1 < ticks.size(); ++i) {
    endsAt += wall[i].milliseconds / 1000;
    const double off = wall[i].milliseconds - static_cast<double>(ticks[i + best]) * tickMs;
    ++tally.compared;
    tally.deviationUs.push_back(std::abs(off) * 1000);
    if (std::abs(off) >= tickMs / 2) {
      ++tally.late;
      std::fprintf(stderr,
                   "%s interval %zu, ending at %.6f s (monotonic): %.3f ms on the line, %ld ticks recorded "
                   "(%.3f ms)\n",
                   name.c_str(), i, endsAt, wall[i].milliseconds, ticks[i + best],
                   static_cast<double>(ticks[i + best]) * tickMs);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long wanted = argc > 1 ? std::atol(argv[1]) : 100000;
  const std::string mode = argc > 2 ? argv[2] : "idle";
  const int count = argc > 3 ? std::atoi(argv[3]) : 12;
  if (bench::stationBinary().empty() || !test::haveTmux()) return 1;

  std::vector<std::unique_ptr<Station>> stations;
  for (int n = 0; n < count; ++n) stations.push_back(std::make_unique<Station>(n));
  for (auto& s : stations) {
    if (!s->intoTransmit()) {
      std::fprintf(stderr, "a station did not come into transmit mode:\n%s\n", s->tmux.screen().c_str());
      return 1;
    }
    s->startChanges = s->dtrChanges();
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Bounded by a generous guess at the run's length, should this program hang.
  std::unique_ptr<BusyLoad> load;
  if (mode == "loaded") load = std::make_unique<BusyLoad>(cores, 3600);

  auto bare = std::make_unique<BareTicker>();
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    std::size_t total = 0;
    for (auto& s : stations) {
      const std::size_t changes = s->dtrChanges() - s->startChanges;
      total += changes;
      // Keeps two chunks ahead at most: the queue never fills.
      if (static_cast<long>(changes) + 2 * changesPerChunk >
          static_cast<long>(s->sentChunks) * changesPerChunk)
        s->type();
    }
    if (static_cast<long>(total) >= wanted) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long bareIntervals = bare->intervals, bareOff = bare->off, bareLate = bare->lateWakes,
             bareLateMs = bare->lateWakesMs;
  const double bareMaxLateUs = bare->maxLateUs;
  bare.reset();
  load.reset();

  Tally tally;
  for (auto& s : stations) {
    // What is keyed from here on ends with the stop (Escape cuts an element
    // short, and text still on its way meets an idle keyer): not compared.
    s->endChanges = s->dtrChanges();
    s->tmux.tmux("send-keys -t station Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(std::atoi(test::slurp(s->tmux.dir() / "pid").c_str()), SIGTERM);
  }
  for (auto& s : stations) {
    const int pid = std::atoi(test::slurp(s->tmux.dir() / "pid").c_str());
    test::eventually([&] { return kill(pid, 0) != 0; });
    std::vector<KeyingInterval> wall = s->com[2]->dtrIntervals();
    // When each DTR change came (the first interval begins at the second).
    std::vector<double> at;
    bool level = false;
    for (const test::LineChange& c : s->com[2]->changes())
      if (c.dtr != level) {
        level = c.dtr;
        at.push_back(c.seconds);
      }
    // The opening of the port raises and drops DTR once before any keying.
    std::size_t first = 1;
    if (!wall.empty() && wall.front().mark) {
      wall.erase(wall.begin());
      ++first;
    }
    // Changes logged before the stop, less the pulse of opening and a few
    // for the element under way.
    const std::size_t keep = s->endChanges > 8 ? s->endChanges - 8 : 0;
    if (wall.size() > keep) wall.resize(keep);
    compare(wall, recordedTicks(s->tmux.dir() / "keying.txt"), first < at.size() ? at[first] : 0,
            s->tmux.dir().filename().string(), tally);
  }
  std::sort(tally.deviationUs.begin(), tally.deviationUs.end());
  auto at = [&](double q) {
    return tally.deviationUs.empty()
               ? 0.0
               : tally.deviationUs[static_cast<std::size_t>(q * (tally.deviationUs.size() - 1))];
  };
  std::printf("%d stations, %s, %.0f s: %zu DTR intervals compared with their recorded ticks\n", count,
              mode.c_str(), seconds, tally.compared);
  const std::string label =
      mode == "loaded" ? format("%u busy threads at nice 0", cores) : std::string("idle");
  figure(format("DTR changes a tick off on ptys with the shim, %s", label.c_str()),
         format("%zu of %zu intervals (interval error p50 / p99 / max %.0f / %.0f / %.0f µs)", tally.late,
                tally.compared, at(0.5), at(0.99), at(1.0)),
         bench::against("0", tally.late == 0));
  figure(format("the same, a bare ticker at 273 Hz in the same window, %s", label.c_str()),
         format("%ld of %ld intervals half a tick off or more; %ld wakes half a tick late or more, %ld 1 ms "
                "or more, latest %.0f µs",
                bareOff, bareIntervals, bareLate, bareLateMs, bareMaxLateUs));
  return tally.compared >= static_cast<std::size_t>(wanted) / 2 ? 0 : 1;
}

// Keying timing of the real tick: the Linux machine's tick thread runs the
// station's tick handler in Transmit mode over a recorded port, and every
// change of DTR is stamped with the monotonic clock as it is written. Each
// change's lateness is its time minus the deadline of the tick that wrote
// it (the thread's start plus n × 4369 / 1193182 s): mean, p99 and worst,
// and the deadlines that got no tick, which would have keyed late.
//
//   bench_keying_timing [seconds]     (default 60)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Figures.h"
#include "TickDeadlines.h"
#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "station/Station.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

constexpr std::uint16_t transmitControl = 0x2F8 + 4;
constexpr double periodNs = 4369.0 * 1e9 / 1193182.0;

struct Change {
  std::uint64_t tick;  // the count of ticks run, this one included
  std::int64_t ns;
};

// One port that notes each change of DTR with its tick and the time it was
// written; the store is taken beforehand, so the tick allocates nothing.
class TimedPort final : public SerialPorts {
 public:
  explicit TimedPort(Timer& timer) : timer_(timer) { changes.reserve(1 << 20); }
  int comPortCount() override { return 2; }
  std::uint16_t comPortBase(int n) override { return n == 2 ? 0x2F8 : (n == 1 ? 0x3F8 : 0); }
  std::uint8_t readModemStatus(std::uint16_t) override { return 0; }
  std::uint8_t readModemControl(std::uint16_t) override { return level_; }
  void writeModemControl(std::uint16_t address, std::uint8_t value) override {
    const std::int64_t ns = monotonicNs();
    if (address != transmitControl || (value & 1) == level_) return;
    level_ = value & 1;
    if (changes.size() < changes.capacity()) changes.push_back({timer_.tickCount(), ns});
  }
  std::vector<Change> changes;

 private:
  Timer& timer_;
  std::uint8_t level_ = 0;
};

class Silent final : public Speaker {
 public:
  void speakerTone(unsigned) override {}
  void speakerOff() override {}
};

// Every tick's times, taken around the station's handler; filled by the
// tick thread only.
std::vector<TickStamp> stamps;
std::size_t stamped = 0;
Timer* tickTimer = nullptr;

void timedTick() {
  const std::int64_t begin = monotonicNs();
  tickHandler();
  const std::uint64_t k = tickTimer->tickCount();
  if (k >= 1 && k <= stamps.size()) {
    stamps[k - 1] = {begin, monotonicNs()};
    stamped = k;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: bench_keying_timing [seconds]\n");
    return 2;
  }
  stamps.resize(static_cast<std::size_t>(seconds * 1e9 / periodNs) + 1000);

  LinuxTimer timer;
  tickTimer = &timer;
  TimedPort port(timer);
  Silent speaker;
  setMachine(Machine{&port, &timer, nullptr, &speaker, nullptr, nullptr});

  zeroStationState();
  StationState& s = station();
  setStartUpState();  // transmit on COM2 at speed 70
  s.oldTimerVector = timer.getInterruptVector(8);
  s.biosTickDivider = 15;
  s.mode = OperatingMode::Transmit;
  timer.setInterruptVector(8, &timedTick);
  timer.setTimerDivisor(stationDivisor);

  // Typed ahead as an operator would, so the queue never runs dry.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    {
      InterruptGuard guard;
      if (s.txText.size() < 100) s.txText.append("PARIS CQ DE DL1AB 599 ");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  timer.setTimerDivisor(stopDivisor);
  const bool realTime = timer.realTime();
  const std::int64_t start = timer.startNs();

  const auto& c = port.changes;
  if (c.size() < 2 || stamped < 2 || start == 0) {
    std::fprintf(stderr, "no keying recorded\n");
    return 1;
  }
  const TickDeadlines deadlines = tickDeadlines(stamps, stamped, start);
  std::vector<double> late;  // [us]
  for (const Change& ch : c) {
    if (ch.tick < 1 || ch.tick > stamped) continue;
    late.push_back(
        static_cast<double>(ch.ns - start - tickDeadlineNs(deadlines.number[ch.tick - 1], stationDivisor)) /
        1000.0);
  }
  std::sort(late.begin(), late.end());
  double sum = 0;
  for (double d : late) sum += d;
  const double mean = sum / static_cast<double>(late.size());
  const double p99 =
      late[std::min(late.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(late.size())))];
  const double worst = late.back();

  std::printf("keying timing over %.0f s: %zu changes of DTR, tick thread %s\n", seconds, late.size(),
              realTime ? "SCHED_FIFO" : "not real-time (no privilege)");
  std::printf("lateness against the tick's deadline [us]: mean %.1f, p99 %.1f, worst %.1f\n", mean, p99,
              worst);
  std::printf("ticks run: %zu, deadlines missed: %llu\n\n", stamped,
              static_cast<unsigned long long>(deadlines.missed));
  figure(format("DTR change past its tick's deadline, %zu changes%s: mean / p99 / worst", late.size(),
                realTime ? "" : " (not real-time)"),
         format("%.0f / %.0f / %.0f µs, %llu of %zu deadlines missed", mean, p99, worst,
                static_cast<unsigned long long>(deadlines.missed), stamped + deadlines.missed));
  return 0;
}

// Keying timing of the real tick: the Linux machine's tick thread runs the
// station's tick handler in Transmit mode over a recorded port, and every
// change of DTR is stamped with the monotonic clock as it is written. Its
// deviation from a perfect tick clock (the change's tick times the period,
// from the earliest change seen) is reported: mean, p99 and worst.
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
#include "core/Station.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "platform/linux/LinuxTimer.h"

using namespace skedola;
using skedola::bench::format;

namespace {

constexpr std::uint16_t transmitControl = 0x2F8 + 4;
constexpr double periodNs = 4369.0 * 1e9 / 1193182.0;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Change {
  std::uint64_t tick;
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
    const std::int64_t ns = nowNs();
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

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: bench_keying_timing [seconds]\n");
    return 2;
  }

  LinuxTimer timer;
  TimedPort port(timer);
  Silent speaker;
  setMachine(Machine{&port, &timer, nullptr, &speaker, nullptr, nullptr});

  zeroStationState();
  StationState& s = station();
  s.txControlPort = transmitControl;
  s.txSpeed = 70;
  s.dotTicks = 14;
  s.dashTicks = 42;
  s.elementGapTicks = 10;
  s.letterGapTicks = 42;
  s.oldTimerVector = timer.getInterruptVector(8);
  s.biosTickDivider = 15;
  s.mode = OperatingMode::Transmit;
  timer.setInterruptVector(8, &tickHandler);
  timer.setTimerDivisor(4369);

  // Typed ahead as an operator would, so the queue never runs dry.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    {
      InterruptGuard guard;
      if (s.txText.size() < 100) s.txText.append("PARIS CQ DE DL1AB 599 ");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  timer.setTimerDivisor(65535);
  const bool realTime = timer.realTime();

  const auto& c = port.changes;
  if (c.size() < 2) {
    std::fprintf(stderr, "no keying recorded\n");
    return 1;
  }
  std::vector<double> offset;
  for (const Change& ch : c)
    offset.push_back(static_cast<double>(ch.ns - c.front().ns) - (ch.tick - c.front().tick) * periodNs);
  const double best = *std::min_element(offset.begin(), offset.end());
  std::vector<double> dev;
  for (double o : offset) dev.push_back((o - best) / 1000.0);  // [us]
  std::sort(dev.begin(), dev.end());
  double sum = 0;
  for (double d : dev) sum += d;
  const double mean = sum / dev.size();
  const double p99 = dev[std::min(dev.size() - 1, static_cast<std::size_t>(0.99 * dev.size()))];
  const double worst = dev.back();
  const double ticks = static_cast<double>(c.back().tick - c.front().tick);
  const double elapsedNs = static_cast<double>(c.back().ns - c.front().ns);

  std::printf("keying timing over %.0f s: %zu changes of DTR, tick thread %s\n", seconds, c.size(),
              realTime ? "SCHED_FIFO" : "not real-time (no privilege)");
  std::printf("deviation from the ideal tick time [us]: mean %.1f, p99 %.1f, worst %.1f\n", mean, p99, worst);
  std::printf("ticks run: %.0f over %.3f s (%.1f expected)\n\n", ticks, elapsedNs / 1e9, elapsedNs / periodNs);
  bench::figure(format("DTR change past its ideal tick time, %zu changes%s: mean / p99 / worst", c.size(),
                       realTime ? "" : " (not real-time)"),
                format("%.0f / %.0f / %.0f µs; %.0f of %.0f ticks", mean, p99, worst, ticks, elapsedNs / periodNs));
  return 0;
}

// Network keying latency on the Linux machine: a datagram of text sent to
// the station's --cw-server port (the real UDP port on the loopback, its
// own thread) until the first change of DTR it causes, stamped with the
// monotonic clock as the tick writes it. The station waits in receive mode
// before each datagram, as it does between a logger's messages; after the
// key goes down ESC 4 lets it up again. Text for an idle keyer asks the
// timer for a tick at once (its phase follows the datagram), so the figure
// is the wake-up of the tick thread and the handler, not the wait for the
// next tick. Targets: p50 <= 0.2 ms, p99 <= 0.5 ms.
//
//   bench_netkey_latency [datagrams]     (default 1000)
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Figures.h"
#include "TickDeadlines.h"
#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "platform/linux/UdpKeyingPort.h"
#include "station/Station.h"
#include "transmitter/NetKeyer.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

constexpr std::uint16_t transmitControl = 0x2F8 + 4;

// COM2's DTR, each change stamped as it is written.
class TimedPort final : public SerialPorts {
 public:
  int comPortCount() override { return 2; }
  std::uint16_t comPortBase(int n) override { return n == 2 ? 0x2F8 : (n == 1 ? 0x3F8 : 0); }
  std::uint8_t readModemStatus(std::uint16_t) override { return 0; }
  std::uint8_t readModemControl(std::uint16_t address) override {
    return address == transmitControl ? static_cast<std::uint8_t>(level_.load()) : 0;
  }
  void writeModemControl(std::uint16_t address, std::uint8_t value) override {
    const std::int64_t ns = monotonicNs();
    if (address != transmitControl || (value & 1) == level_) return;
    level_ = value & 1;
    if (level_) lastDownNs = ns;
    ++changes;
  }
  std::atomic<std::int64_t> lastDownNs{0};
  std::atomic<std::uint64_t> changes{0};

 private:
  std::atomic<int> level_{0};
};

class Silent final : public Speaker {
 public:
  void speakerTone(unsigned) override {}
  void speakerOff() override {}
};

bool waitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (count < 10) {
    std::fprintf(stderr, "usage: bench_netkey_latency [datagrams, at least 10]\n");
    return 2;
  }
  LinuxTimer timer;
  TimedPort port;
  Silent speaker;
  setMachine(Machine{&port, &timer, nullptr, &speaker, nullptr, nullptr});

  zeroStationState();
  StationState& s = station();
  connectLines();  // transmit on COM2
  s.txSpeed = 70;
  s.dotTicks = 14;
  s.dashTicks = 42;
  s.elementGapTicks = 10;
  s.letterGapTicks = 42;
  s.samplePeriod = 10;
  s.patternIndex = 1;
  s.syncHistoryIndex = 1;
  s.wordSeparation = 7;
  s.oldTimerVector = timer.getInterruptVector(8);
  s.biosTickDivider = 15;
  s.mode = OperatingMode::Receive;

  UdpKeyingPort keying;
  std::string error;
  if (!keying.open("127.0.0.1", 0, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  configureNetKeying(&keying, NetKeyingSettings{});
  timer.setInterruptVector(8, &tickHandler);
  timer.setTimerDivisor(stationDivisor);
  startNetKeying();

  const int client = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(keying.boundPort()));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  auto send = [&](const char* text) {
    sendto(client, text, std::char_traits<char>::length(text), 0, reinterpret_cast<const sockaddr*>(&server),
           sizeof server);
  };

  std::vector<double> ms;
  std::mt19937 random(7);
  for (int i = 0; i < count; ++i) {
    // A datagram comes at any moment of a tick.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    const std::uint64_t before = port.changes;
    const std::int64_t sent = monotonicNs();
    send("E");
    if (!waitFor([&] { return port.changes > before; })) {
      std::fprintf(stderr, "datagram %d keyed nothing\n", i);
      return 1;
    }
    ms.push_back(static_cast<double>(port.lastDownNs - sent) / 1e6);
    send(
        "\x1b"
        "4");
    if (!waitFor([&] { return port.changes > before + 1; })) {
      std::fprintf(stderr, "abort %d let nothing go\n", i);
      return 1;
    }
    // Back in receive mode, as the foreground leaves transmit mode.
    InterruptGuard guard;
    s.mode = OperatingMode::Receive;
  }
  stopNetKeying();
  configureNetKeying(nullptr, {});
  timer.setTimerDivisor(stopDivisor);
  close(client);

  std::sort(ms.begin(), ms.end());
  const double p50 = ms[ms.size() / 2];
  const double p99 =
      ms[std::min(ms.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(ms.size())))];
  const bool met = p50 <= 0.2 && p99 <= 0.5;
  std::printf(
      "network keying: %zu datagrams, datagram sent to first DTR change [ms]: p50 %.3f, p99 %.3f, "
      "worst %.3f; tick thread %s\n\n",
      ms.size(), p50, p99, ms.back(), timer.realTime() ? "SCHED_FIFO" : "not real-time (no privilege)");
  figure(format("Network keying, datagram to first DTR change, %zu datagrams: p50 / p99", ms.size()),
         format("%.2f / %.2f ms", p50, p99), against("p50 <= 0.2 ms, p99 <= 0.5 ms", met));
  return 0;
}

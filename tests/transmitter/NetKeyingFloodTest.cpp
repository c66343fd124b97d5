// A flood of datagrams, random bytes and valid messages mixed, at a station
// that sends what it can meanwhile: nothing crashes, memory stays bounded,
// the queue never holds more than 255 characters and the key is never down
// with nothing queued (a tune aside). Its speed is not what is tested.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "transmitter/NetKeyer.h"
#include "transmitter/NetRun.h"

namespace skedola {
namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

TEST(NetKeyingFlood, HundredThousandDatagramsInTenSeconds) {
  constexpr int datagrams = 100000;
  constexpr auto span = std::chrono::seconds(10);
  const std::string valid[] = {"cq cq de qz9qz qz9qz k",
                               "tu 5nn^",
                               "\x1b"
                               "4",
                               "\x1b"
                               "225",
                               "\x1b"
                               "260",
                               "\x1b"
                               "6",
                               "\x1b"
                               "0",
                               "\x1b"
                               "c1",
                               "(&>*<!=+-~e",
                               "\x1b"
                               "hX",
                               "\x1b"
                               "a1",
                               std::string(256, 'e')};
  // Neither a refused ESC 5 nor a datagram longer than a message is here:
  // each puts a box up that waits for the operator (NetKeyingTest has them).
  test::NetRun run;
  const std::uint64_t takenBefore = netKeyingCounts().taken;
  std::atomic<bool> done{false};
  long rssAtStart = 0;
  std::uint64_t checked = 0, overfull = 0, keyedIdle = 0;
  std::thread flood;
  run.at(5, [&] {
    rssAtStart = residentKb();
    flood = std::thread([&] {
      std::mt19937 random(13);
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < datagrams; ++i) {
        if (i % 3 == 0) {
          run.sendAway(valid[random() % std::size(valid)]);
        } else {
          // Made in place: the sender's own allocations are no part of what
          // the station's memory does.
          char bytes[257];
          const std::size_t size = random() % sizeof bytes;
          for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(random());
          if (i % 3 == 1 && size > 0) bytes[0] = 27;  // a command of sorts
          run.sendAway(std::string_view(bytes, size));
        }
        // Paced over the whole span, so the station sends while it comes.
        std::this_thread::sleep_until(start + span * (i + 1) / datagrams);
      }
      done = true;
    });
  });
  run.sim.timer.afterTick = [&, inner = run.sim.timer.afterTick](std::uint64_t t) {
    inner(t);
    {
      // The port's thread queues text under the gate: read it so, or the
      // check sees a queue half changed.
      InterruptGuard guard;
      const auto& s = station();
      ++checked;
      if (s.txText.size() > 255) ++overfull;
      if ((run.sim.serial.port(2).control & 1) && s.txText.empty() && !netKeyingTuning()) ++keyedIdle;
      // The simulated machine's own logs are no part of the station.
      if (t % 4096 == 0) {
        run.sim.serial.port(2).writes.clear();
        run.sim.speaker.events.clear();
      }
    }
    if (done) run.sim.input.runUntil = t;
    // About the pace of the real tick, so the queue fills and drains.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  run.run(~0ull >> 1);
  if (flood.joinable()) flood.join();
  const long grownKb = residentKb() - rssAtStart;

  EXPECT_TRUE(done.load());
  EXPECT_GT(checked, 1000u);
  EXPECT_EQ(overfull, 0u);
  EXPECT_EQ(keyedIdle, 0u);
#ifndef SKEDOLA_TSAN  // its runtime keeps a history of every access
  EXPECT_LT(grownKb, 16 * 1024) << "memory grew by " << grownKb << " kB";
#endif
  // A loopback socket drops what its buffer cannot hold; what came in was
  // all taken.
  EXPECT_GT(run.port().delivered(), 0u);
  EXPECT_EQ(netKeyingCounts().taken - takenBefore, run.port().delivered());
  std::printf("flood: %llu of %d datagrams taken, %llu ticks checked, resident memory +%ld kB\n",
              static_cast<unsigned long long>(run.port().delivered()), datagrams,
              static_cast<unsigned long long>(checked), grownKb);
}

}  // namespace
}  // namespace skedola

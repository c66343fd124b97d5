// Which deadline each tick of LinuxTimer served: the thread waits for the
// next deadline unless the tick before it ended more than a period past
// that one, and then for the first still ahead (resumeTick). Replaying that
// rule over the times each tick began and ended gives every tick its
// deadline, so that a stall is counted once, as the deadlines it skipped,
// and does not make every later tick look late.
#pragma once

#include <time.h>

#include <cstdint>
#include <vector>

#include "platform/linux/LinuxTimer.h"

namespace skedola::bench {

inline std::int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct TickStamp {
  std::int64_t begin = 0, end = 0;  // [ns] when the handler was entered and left
};

struct TickDeadlines {
  std::vector<std::uint64_t> number;  // of the deadline each tick served, from 1
  std::uint64_t missed = 0;           // deadlines that got no tick
};

inline TickDeadlines tickDeadlines(const std::vector<TickStamp>& stamps, std::size_t count,
                                   std::int64_t startNs, std::uint16_t divisor = stationDivisor) {
  TickDeadlines d;
  std::uint64_t n = 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      const std::uint64_t next = resumeTick(n + 1, stamps[i - 1].end - startNs, divisor);
      d.missed += next - (n + 1);
      n = next;
    }
    d.number.push_back(n);
  }
  return d;
}

}  // namespace skedola::bench

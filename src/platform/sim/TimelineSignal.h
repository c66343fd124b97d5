// A keying timeline played on one modem-status line of a simulated port.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Timeline.h"
#include "platform/sim/SimMachine.h"

namespace skedola {

constexpr std::uint8_t ctsBit = 0x10;  // modem status bit 4

class TimelineSignal final : public SignalSource {
 public:
  // The timeline starts at tick `origin`, or at the first tick asked for
  // when none is given. A looping timeline starts again at its end, after
  // `roundGapMs` of space; one that does not loop leaves the line at space
  // after it.
  TimelineSignal(std::vector<KeyingInterval> intervals, bool loop, std::optional<std::uint64_t> origin = {},
                 std::uint8_t lineMask = ctsBit, double roundGapMs = 0);

  std::uint8_t modemStatus(std::uint64_t tick) override;
  bool levelAt(double milliseconds);  // since the origin
  double durationMs() const { return total_; }

 private:
  std::vector<KeyingInterval> intervals_;
  std::vector<double> ends_;  // running end of each interval [ms]
  double total_ = 0;
  double roundGap_ = 0;
  bool loop_;
  std::optional<std::uint64_t> origin_;
  std::uint8_t lineMask_;
  std::size_t cursor_ = 0;  // queries move forward; a step back searches again
};

}  // namespace skedola

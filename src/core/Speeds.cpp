/*
 * Turns station speeds into element counts, and tick timings back into words per minute.
 * elementCountsFor is the basis: txSpeedNearestWpm searches its results for the closest dot, and
 * the slowest and fastest figures pass its dot through perTicks. The two status figures pick their
 * conversion by the units in force and only read the station state.
 */
#include "core/Speeds.h"

#include <cmath>

#include "core/StationState.h"

namespace skedola {

namespace {

constexpr double tickMs = 4369.0 * 1000.0 / 1193182.0;

// numerator / (ticks x 4369 / 1193182 s), rounded.
int perTicks(std::int64_t numerator, std::int64_t ticks) {
  if (ticks <= 0) return 0;
  // Adding half the denominator rounds the division: 1200 over 40 ticks is 8.19, so 8.
  const std::int64_t denominator = ticks * 4369 * 1000;
  return static_cast<int>((numerator * 1193182 + denominator / 2) / denominator);
}

}  // namespace

ElementCounts elementCountsFor(int speed) {
  int divisor = 0;
  for (const auto& row : speedIncrements)
    if (speed >= row.from && speed <= row.to) divisor = speed + row.increment;
  if (divisor == 0) return {};
  // Speed 20 has divisor 25: dot 40, dash 120, element gap 30. No divisor is smaller, so the
  // counts fit a byte.
  const int dash = 3000 / divisor;
  return {static_cast<std::uint8_t>(1000 / divisor), static_cast<std::uint8_t>(dash),
          static_cast<std::uint8_t>(dash / 4), static_cast<std::uint8_t>(dash)};
}

// 1200 ms a dot at one word a minute; a sample is 3/4 of a dot, so 900.
int dotTicksWpm(int dotTicks) { return perTicks(1200, dotTicks); }
int samplePeriodWpm(int samplePeriod) { return perTicks(900, samplePeriod); }

int txSpeedNearestWpm(int wpm) {
  const double dotMs = 1200.0 / (wpm > 0 ? wpm : 1);
  int best = 20;
  double bestDot = 1e9, bestDash = 1e9;
  for (int speed = 20; speed <= 140; speed += 2) {
    const ElementCounts c = elementCountsFor(speed);
    const double dotOff = std::abs(c.dot * tickMs - dotMs);
    const double dashOff = std::abs(c.dash * tickMs - 3 * dotMs);
    // Only a clear gain replaces the best, so full ties keep the lower speed: 66 words per minute
    // gives 134, though 136 to 140 have the same counts.
    if (dotOff < bestDot - 1e-9 || (std::abs(dotOff - bestDot) <= 1e-9 && dashOff < bestDash - 1e-9)) {
      best = speed;
      bestDot = dotOff;
      bestDash = dashOff;
    }
  }
  return best;
}

int slowestTxWpm() { return dotTicksWpm(elementCountsFor(20).dot); }
int fastestTxWpm() { return dotTicksWpm(elementCountsFor(140).dot); }

int receiveSpeedFigure() {
  const ReceiverState& rx = receiverState();
  const int period = rx.samplePeriod;
  if (settingsState().speedUnits != SpeedUnits::Wpm) return speedNumber(period);
  // Read once, so that the value tested is the value returned even if the tick changes it in
  // between.
  const int estimate = rx.receiveWpmEstimate;
  return estimate > 0 ? estimate : samplePeriodWpm(period);
}

int transmitSpeedFigure() {
  const TransmitterState& tx = transmitterState();
  return settingsState().speedUnits == SpeedUnits::Wpm ? dotTicksWpm(tx.dotTicks) : tx.txSpeed.load();
}

}  // namespace skedola

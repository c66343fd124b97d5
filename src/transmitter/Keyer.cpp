// Element timing from the transmit speed, and the step operations that the
// dispatcher runs one per tick. Each step counts its own ticks in
// elementTick; a step of count N lasts N + 1 ticks.
#include "transmitter/Keyer.h"

#include <cmath>

#include "core/Lines.h"
#include "core/StationState.h"

namespace skedola {

namespace {

// A keyed element: down from its first tick, released on its last.
void keyedStep(std::uint8_t count) {
  auto& s = station();
  keyDown();
  if (s.elementTick < count) {
    ++s.elementTick;
    return;
  }
  s.elementTick = 0;
  ++s.elementStep;
  releaseKey();
}

void gapStep(std::uint8_t count) {
  auto& s = station();
  if (s.elementTick < count) {
    ++s.elementTick;
    return;
  }
  s.elementTick = 0;
  ++s.elementStep;
}

}  // namespace

ElementCounts elementCountsFor(int speed) {
  int divisor = 0;
  for (const auto& row : speedIncrements)
    if (speed >= row.from && speed <= row.to) divisor = speed + row.increment;
  if (divisor == 0) return {};
  const int dash = 3000 / divisor;
  return {static_cast<std::uint8_t>(1000 / divisor), static_cast<std::uint8_t>(dash),
          static_cast<std::uint8_t>(dash / 4), static_cast<std::uint8_t>(dash)};
}

int dotTicksWpm(int dotTicks) {
  if (dotTicks <= 0) return 0;
  // 1200 / (dotTicks x 4369 / 1193182 s), in whole numbers.
  const std::int64_t numerator = 1200LL * 1193182;
  const std::int64_t denominator = static_cast<std::int64_t>(dotTicks) * 4369 * 1000;
  return static_cast<int>((numerator + denominator / 2) / denominator);
}

int transmitSpeedFigure() {
  const auto& s = station();
  return s.speedUnits == SpeedUnits::Wpm ? dotTicksWpm(s.dotTicks) : s.txSpeed.load();
}

int txSpeedNearestWpm(int wpm) {
  constexpr double tickMs = 4369.0 * 1000.0 / 1193182.0;
  const double dotMs = 1200.0 / (wpm > 0 ? wpm : 1);
  int best = 20;
  double bestDot = 1e9, bestDash = 1e9;
  for (int speed = 20; speed <= 140; speed += 2) {
    const ElementCounts c = elementCountsFor(speed);
    const double dotOff = std::abs(c.dot * tickMs - dotMs);
    const double dashOff = std::abs(c.dash * tickMs - 3 * dotMs);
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

void computeElementTicks() {
  auto& s = station();
  const ElementCounts c = elementCountsFor(s.txSpeed);
  if (c.dot == 0) return;  // txSpeed is kept even and in 20..140; nothing else has a row
  s.dotTicks = c.dot;
  s.dashTicks = c.dash;
  s.letterGapTicks = c.letterGap;
  s.elementGapTicks = c.elementGap;
}

int wordSpaceTicks() { return 2 * (station().letterGapTicks + 1) + 3; }

void changeTxSpeed(std::uint16_t scanCode) {
  auto& s = station();
  if (scanCode == 72 && s.txSpeed < 140) s.txSpeed = static_cast<std::int16_t>(s.txSpeed + 2);
  if (scanCode == 80 && s.txSpeed > 20) s.txSpeed = static_cast<std::int16_t>(s.txSpeed - 2);
  computeElementTicks();
}

void dotStep() { keyedStep(station().dotTicks); }
void dashStep() { keyedStep(station().dashTicks); }
void elementGapStep() { gapStep(station().elementGapTicks); }
void letterGapStep() { gapStep(station().letterGapTicks); }

void dropStep() {
  auto& s = station();
  s.txText.erase(0, 1);
  s.elementStep = 0;
}

void releaseKey() { keyUp(); }

void stopSending() {
  auto& s = station();
  releaseKey();
  s.elementTick = 0;
  s.elementStep = 0;
  s.txText.clear();
}

}  // namespace skedola

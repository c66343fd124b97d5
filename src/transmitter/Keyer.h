// The keyer: element timing and the step operations that key and release.
#pragma once

#include <array>
#include <cstdint>

namespace skedola {

// Divisor of the element counts: txSpeed plus the increment of its row.
struct SpeedIncrement {
  std::int16_t from, to, increment;
};
constexpr auto speedIncrements = std::to_array<SpeedIncrement>({
    {20, 25, 5},
    {26, 30, 7},
    {31, 43, 10},
    {44, 53, 14},
    {54, 80, 20},
    {81, 105, 29},
    {106, 130, 40},
    {131, 140, 55},
});

struct ElementCounts {
  std::uint8_t dot = 0, dash = 0, elementGap = 0, letterGap = 0;
};
// The counts computeElementTicks sets for `txSpeed`; all 0 for a speed
// without a row.
ElementCounts elementCountsFor(int txSpeed);
// Words per minute (PARIS, dot = 1200 / wpm ms) of a dot that holds the
// key down for `dotTicks` ticks, rounded; 0 for 0 ticks.
int dotTicksWpm(int dotTicks);
// The transmit figure of the status line in the units in force: txSpeed,
// or the words per minute of the dot being keyed.
int transmitSpeedFigure();
// The station speed (even, 20..140) whose dot comes nearest to `wpm`
// words per minute; of speeds with the same dot, the one whose dash comes
// nearest to three dots.
int txSpeedNearestWpm(int wpm);
// The words per minute of the slowest and the fastest station speed.
int slowestTxWpm();
int fastestTxWpm();

void computeElementTicks();
// Ticks of key-up between the last element of one word and the first of the
// next at the present counts: the letter gap that ends a character, the
// blank's letter gap, a tick to drop each from the queue, and the tick that
// keys the next.
int wordSpaceTicks();
void changeTxSpeed(std::uint16_t scanCode);
void dotStep();
void dashStep();
void elementGapStep();
void letterGapStep();
void dropStep();
void stopSending();
// Key up and tone off, leaving the step where it is: the next dot or dash
// tick keys again.
void releaseKey();

}  // namespace skedola

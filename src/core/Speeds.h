// The two speed scales of the station and words per minute: the transmit
// speed numbers with the element counts each gives, the receive speed of a
// sample period, and the figures the status line shows in the units in
// force. Shared by the keyer, the tracker, the screen, the settings and the
// command line.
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
// The counts the keyer sets for `txSpeed` (computeElementTicks); all 0
// for a speed without a row.
ElementCounts elementCountsFor(int txSpeed);
// What the station starts with: speed 70 on the status line, and counts of
// their own (dot 14 ticks, 51.3 ms) rather than those the table gives for
// 70 (dot 11 ticks, 40.3 ms), until Up or Down computes them.
constexpr int startUpTxSpeed = 70;
constexpr ElementCounts startUpElementCounts() { return {14, 42, 10, 42}; }

// Words per minute (PARIS, dot = 1200 / wpm ms) of a dot that holds the
// key down for `dotTicks` ticks, rounded; 0 for 0 ticks.
int dotTicksWpm(int dotTicks);
// Words per minute that a sample period stands for: with a dash at four
// samples a sample is three quarters of a dot. Rounded; 0 for 0.
int samplePeriodWpm(int samplePeriod);
// The station speed (even, 20..140) whose dot comes nearest to `wpm`
// words per minute; of speeds with the same dot, the one whose dash comes
// nearest to three dots.
int txSpeedNearestWpm(int wpm);
// The words per minute of the slowest and the fastest station speed.
int slowestTxWpm();
int fastestTxWpm();

// The figures of the status line in the units in force. Receive: the speed
// number 700 div samplePeriod, or words per minute from a decoder's own
// estimate when it gives one (receiveWpmEstimate) and from the sample
// period otherwise. Transmit: txSpeed, or the words per minute of the dot
// being keyed.
int receiveSpeedFigure();
int transmitSpeedFigure();

}  // namespace skedola

/*
 * Stores a sampled pattern in the station, runs the noise filter on it and checks what that leaves
 * behind: the returned mask, the corrected pattern, the trace drawn on the screen and the cursor
 * where the next trace goes on. The mask holds the corrected positions with the first in bit 0, so
 * 10111 gives 1 + 4 + 8 + 16 = 0x1D.
 */
#include <gtest/gtest.h>

#include <string>

#include "ReceiverRig.h"
#include "platform/Pc.h"
#include "receiver/NoiseFilter.h"
#include "support/Screen.h"

namespace skedola {
namespace {

using test::attrAt;
using test::rowText;

class NoiseFilterTest : public test::ReceiverRig {
 protected:
  // Positions count from 1, so position 0 stays a space; levels past the 32nd are dropped.
  static void store(std::string_view levels) {
    station().rawPattern.fill(0);
    for (std::size_t i = 0; i < levels.size() && i < 32; ++i) station().rawPattern[i + 1] = levels[i] == '1';
  }
  static std::string corrected() {
    std::string out;
    for (int i = 1; i <= 32; ++i) out += static_cast<char>('0' + station().correctedPattern[i]);
    return out;
  }
  // The levels must not be longer than 32, or the unsigned difference wraps.
  static std::string pad(std::string levels) { return levels + std::string(32 - levels.size(), '0'); }
  static std::string repeat(std::string_view text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  }
};

TEST_F(NoiseFilterTest, RunsOfTwoBecomeOneAndRunsOfOneOrThreeAreKept) {
  struct Case {
    std::string stored;
    std::string corrected;
    std::uint32_t mask;
    std::string trace;
  };
  const std::string M = "\xFE";
  const Case cases[] = {
      {"110111000", "10111", 0x1D, M + " " + M + M + M + "    /   "},
      {"100111000", "10111", 0x1D, M + " " + M + M + M + "    /   "},
      {"1011000", "101", 0x5, M + " " + M + "    /   "},
      {"111000", "111", 0x7, M + M + M + "    /   "},
      {"1010111000", "1010111", 0x75, M + " " + M + " " + M + M + M + "    /   "},
      {"1101100110000", "10101", 0x15, M + " " + M + " " + M + "    /   "},
      {"", "", 0, "    /   "},
      // A full pattern: the last window reaches position 33, which reads as a space.
      {repeat("10", 16), repeat("10", 15) + "1", 0x55555555, repeat(M + " ", 16) + "/   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Starts each case on a fresh station; otherwise its trace would follow the previous one
    // instead of starting at column 4.
    SetUp();
    store(c.stored);
    setTextColor(11);
    EXPECT_EQ(correctPattern(), c.mask);
    EXPECT_EQ(corrected(), pad(c.corrected));
    EXPECT_EQ(rowText(6, 4, 3 + static_cast<int>(c.trace.size())), c.trace);
    EXPECT_EQ(attrAt(4, 6), 11);
    EXPECT_EQ(station().correctedCursor.x, c.trace.size() + 1);
  }
}

TEST_F(NoiseFilterTest, TheTraceGoesOnWhereTheLastCharacterEndedAndWraps) {
  // Each "T" takes eleven cells; seven of them pass the 73 cells of row 6.
  for (int i = 0; i < 7; ++i) {
    store("111000");
    correctPattern();
  }
  // Seven times eleven is 77 cells: six whole traces and seven cells of the last fill the 73 of
  // row 6, and four are left for row 7. The cursor counts from 1 inside the window, hence x 5 and
  // y 2.
  const std::string t = "\xFE\xFE\xFE    /   ";
  EXPECT_EQ(rowText(6, 4, 76), repeat(t, 6) + t.substr(0, 7));
  EXPECT_EQ(rowText(7, 4, 7), t.substr(7));
  EXPECT_EQ(station().correctedCursor.x, 5);
  EXPECT_EQ(station().correctedCursor.y, 2);
}

}  // namespace
}  // namespace skedola

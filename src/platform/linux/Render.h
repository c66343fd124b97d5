// What the terminal must be sent to turn the grid it shows into the next
// one, and how a PC attribute becomes a terminal colour pair. Pure: no
// terminal here, so the difference can be tested without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Console.h"

namespace skedola {

// Cells [col, col + length) of one row (0-based) that must be sent again.
struct ChangedRun {
  int row = 0, col = 0, length = 0;
  friend bool operator==(const ChangedRun&, const ChangedRun&) = default;
};

// Unchanged cells between two changes on a row that are cheaper to send
// again than to move the cursor over.
constexpr int runBridge = 3;

std::vector<ChangedRun> renderChanges(const CellGrid& shown, const CellGrid& next);

// The terminal's number for PC colour 0..7 (PC: blue 1, red 4; ANSI the
// other way round).
constexpr int ansiColour(int pc) {
  constexpr int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return map[pc & 7];
}

// A PC attribute as the terminal draws it.
struct TermStyle {
  int pair = 0;          // colour pair number; 0 is light grey on black
  bool bold = false;     // a bright foreground where the terminal has 8 colours
  bool blink = false;    // attribute bit 7
  bool reverse = false;  // a background on a terminal without colours
};

// colours: what the terminal offers (0 none, 8, or 16 and more).
TermStyle styleFor(std::uint8_t attr, int colours);
// The foreground and background (terminal numbers) of pair `pair`, for
// setting the pairs up; false for pair 0 or one that is not used.
bool pairColours(int pair, int colours, int& fg, int& bg);
// Pairs styleFor uses at most (highest number + 1).
int pairsNeeded(int colours);

// The grid's rows that are not blank, trailing blanks cut, each ended by a
// newline: what the station left on its screen, for printing after the
// terminal is given back. UTF-8, or ASCII stand-ins when `utf8` is false.
std::string screenLines(const CellGrid& grid, bool utf8);

}  // namespace skedola

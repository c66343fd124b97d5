/*
 * Finds the cells that differ between two grids, turns PC attributes into terminal styles, and
 * writes a grid out as plain text. Nothing here keeps state between calls. styleFor picks a pair
 * number and pairColours works the colours back out of it, so both must use the same numbering and
 * the same limits of 8 and 16 colours.
 */
#include "platform/linux/Render.h"

#include "platform/Cp437.h"

namespace skedola {

std::vector<ChangedRun> renderChanges(const CellGrid& shown, const CellGrid& next) {
  std::vector<ChangedRun> runs;
  for (int row = 0; row < screenRows; ++row) {
    int start = -1, lastChanged = -1;
    for (int col = 0; col < screenColumns; ++col) {
      if (shown.at(col, row) == next.at(col, row)) continue;
      // With changes at columns 2 and 6 the gap is 3, so one run of length 5 covers both; at 2 and
      // 7 the gap is 4 and two runs result.
      if (start >= 0 && col - lastChanged - 1 > runBridge) {
        runs.push_back({row, start, lastChanged - start + 1});
        start = -1;
      }
      if (start < 0) start = col;
      lastChanged = col;
    }
    if (start >= 0) runs.push_back({row, start, lastChanged - start + 1});
  }
  return runs;
}

namespace {

// Pair 0 is fixed by the terminal library; it is made light grey on black,
// the most common attribute, and the pair that index would have had takes
// its place.
constexpr int defaultIndex = 7;  // background 0, foreground 7
// Indices 0 to 6 become pairs 1 to 7, and from 8 on nothing moves. indexOfPair must stay the exact
// inverse.
int pairOfIndex(int k) { return k < defaultIndex ? k + 1 : (k == defaultIndex ? 0 : k); }
int indexOfPair(int pair) { return pair == 0 ? defaultIndex : (pair <= defaultIndex ? pair - 1 : pair); }

}  // namespace

TermStyle styleFor(std::uint8_t attr, int colours) {
  int fg = attr & 15, bg = (attr >> 4) & 7;
  TermStyle s;
  s.blink = (attr & 0x80) != 0;
  if (colours >= 16) {
    s.pair = pairOfIndex(bg * 16 + fg);
  } else if (colours >= 8) {
    s.pair = pairOfIndex(bg * 8 + (fg & 7));
    s.bold = fg >= 8;
  } else {
    s.bold = fg >= 8;
    s.reverse = bg != 0;
  }
  return s;
}

bool pairColours(int pair, int colours, int& fg, int& bg) {
  if (pair <= 0 || pair >= pairsNeeded(colours)) return false;
  int k = indexOfPair(pair);
  if (colours >= 16) {
    int pcFg = k % 16;
    // ansiColour keeps only the low three bits, so brightness is added back: PC colour 14 gives 3
    // + 8 = 11.
    fg = ansiColour(pcFg) + (pcFg >= 8 ? 8 : 0);
    bg = ansiColour(k / 16);
  } else {
    fg = ansiColour(k % 8);
    bg = ansiColour(k / 8);
  }
  return true;
}

int pairsNeeded(int colours) { return colours >= 16 ? 128 : (colours >= 8 ? 64 : 0); }

std::string screenLines(const CellGrid& grid, bool utf8) {
  std::string out;
  for (int row = 0; row < screenRows; ++row) {
    std::string bytes;
    for (int col = 0; col < screenColumns; ++col) bytes += static_cast<char>(grid.at(col, row).ch);
    // 0x00 and 0xFF show as blanks too.
    std::size_t end = bytes.find_last_not_of(std::string_view(" \0\xFF", 3));
    if (end == std::string::npos) continue;
    bytes.resize(end + 1);
    if (utf8) {
      out += utf8FromCp437(bytes);
    } else {
      for (char c : bytes) out += cp437ToAscii(static_cast<std::uint8_t>(c));
    }
    out += '\n';
  }
  return out;
}

}  // namespace skedola
